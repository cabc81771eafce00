#pragma once
// Each system's exchange behind http_get (http.cpp): for the platform layer only.

#include <string>

#include "platform/http.hpp"

namespace orven::platform {

// The reply and, when none came, why.
struct HttpFetched : HttpReply {
    bool ok = false;
    std::string error;
};

HttpFetched http_fetch(const HttpRequest& request);

}  // namespace orven::platform
