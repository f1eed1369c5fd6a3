/*
 * Turns the callback-style get of the current engine's HTTP client into an awaitable; a result
 * that carries no response is thrown as HttpError after the wait.
 */
#include "tovane/Http.h"

#include "tovane/Completion.h"
#include "tovane/Engine.h"

namespace tovane {

Task<HttpResponse> httpGet(std::string url) {
  auto start = [&url](Resolver<HttpResult> r) {
    Engine::current().http().get(std::move(url),
                                 [r](HttpResult res) { r.resolve(std::move(res)); });
  };
  HttpResult result = co_await waitFor<HttpResult>(std::move(start));
  if (!result.response) throw HttpError(result.error);
  co_return std::move(*result.response);
}

}  // namespace tovane
