#pragma once
// The request signing lives in the library the tray program shares with the upload service.
#include "common/sigv4.h"
