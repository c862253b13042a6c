// The raw reference of the device benchmark, written without the host's code (RawServer.cpp).
#pragma once

// Serves until its stdin ends; uploads go to uploadPath, which is removed at the end.
int RunRawServer(const char* uploadPath);
