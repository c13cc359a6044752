#pragma once

#include "trovix_api/http/http_client.h"

#include <exception>
#include <stdexcept>

namespace testsupport {

// The HttpClientException that a failed exchange ended in.
inline trovix::api::HttpClientException clientFailure(std::exception_ptr error)
{
    if (!error) {
        throw std::logic_error("the exchange did not fail");
    }
    try {
        std::rethrow_exception(error);
    } catch (const trovix::api::HttpClientException &failure) {
        return failure;
    }
}

} // namespace testsupport
