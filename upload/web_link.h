#pragma once
// What may go on the clipboard as the link of an upload: an absolute http or https address,
// free of control characters (a line break or an escape in a pasted "link" does harm where it
// is pasted).

#include <string>

// Empty when `text` is such a link; otherwise why it is not one, as the end of a sentence
// ("is not an http or https address").
std::string web_link_problem(const std::string& text);

// True when `text` holds a C0 or C1 control character or DEL (UTF-8 aware).
bool has_control_characters(const std::string& text);
