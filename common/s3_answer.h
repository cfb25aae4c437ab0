#pragma once
// Reading an S3-compatible server's XML answers, which both the upload backend and the upload
// service's bucket storage receive.

#include <string>

// The text of the first <name>…</name> element of `body`; empty when there is none. S3 error
// answers are flat (<Error><Code>…</Code><Message>…</Message></Error>), so no parser is needed.
std::string s3_xml_element(const std::string& body, const std::string& name);
