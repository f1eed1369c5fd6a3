#pragma once

// HTTP from engine code.

#include <stdexcept>
#include <string>

#include "tovane/HttpClient.h"
#include "tovane/Task.h"

namespace tovane {

class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// GETs `url` with the current engine's HTTP client and resumes on the loop with the
// response, whatever its status. Throws `HttpError` when there is no response.
Task<HttpResponse> httpGet(std::string url);

}  // namespace tovane
