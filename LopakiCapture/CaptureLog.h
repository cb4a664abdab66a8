// The application's one line on standard error per failing platform call: source file, line, routine and error.
#pragma once

#include <cstdio>
#include <cstring>

inline const char* captureSourceName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

#define VLN_LOG_ERR(error) \
    fprintf(stderr, "%s:%d:%s ### Err %d\n", captureSourceName(__FILE__), __LINE__, __func__, static_cast<int>(error))
#define VLN_LOG_ERR_LONG(error) \
    fprintf(stderr, "%s:%d:%s ### Err %ld\n", captureSourceName(__FILE__), __LINE__, __func__, static_cast<long>(error))
