#pragma once
// nlohmann's ordered_json as a Qt meta type, for data-driven tests.
//
// On Windows Qt declares a QDebug printer for MSG while MSG is still incomplete; asking whether a
// json converts to it then trips a static assertion inside nlohmann. With the complete type it is
// an ordinary failed match.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#endif

#include <nlohmann/json.hpp>

#include <QMetaType>

Q_DECLARE_METATYPE(nlohmann::ordered_json)
