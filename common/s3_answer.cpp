/*
 * Finds an element's text by plain string search, so entities stay undecoded and the opening tag
 * must carry no attributes.
 */
#include "common/s3_answer.h"

std::string s3_xml_element(const std::string& body, const std::string& name) {
    size_t start = body.find("<" + name + ">");
    if (start == std::string::npos) return "";
    start += name.size() + 2;
    const size_t end = body.find("</" + name + ">", start);
    return end == std::string::npos ? "" : body.substr(start, end - start);
}
