#pragma once
// The service's own log on standard error: start-up and failure lines, and one line per request.

#include <string>
#include <string_view>

// "2026-01-02T03:04:05Z kestrova-cloud: TEXT"
void log_line(std::string_view text);

// "METHOD PATH STATUS BYTES MS" with the path's unprintable bytes escaped as %XX. Never the
// headers (they carry the upload key) nor the query.
void log_request(std::string_view method, std::string_view path, int status,
                 unsigned long long bytes, long long ms);

std::string printable(std::string_view text, size_t limit = 256);
