#pragma once

#include <testing/service/service_double.h>

namespace testing::service {

// Answers shaped by the request, for clients that must meet every kind of answer:
// "/answer?status=<n>&type=<content type>&body=<text>&cookie=<Set-Cookie value>…" (GET and
// POST; "cookie" may repeat; without "type" no Content-Type is sent).
RouteTable answerRoutes();

} // namespace testing::service
