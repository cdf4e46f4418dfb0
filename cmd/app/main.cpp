// The entry point: build the provider, assemble the application, listen.
// Every start-up failure is one fatal log line and exit status 1; a successful start prints
// nothing.

#include "internal/interfaces/env.h"
#include "internal/service_provider/service_provider.h"
#include "internal/services/env/env.h"
#include "internal/webapp/webapp.h"
#include "platform/log/log.h"

int main(int argc, char** argv) {
  blog::services::env::SetCommandLine(argc, argv);

  // 1. The provider: configuration, cache, mail sender, database, repositories.
  auto provider = blog::service_provider::Init();
  if (!provider) platform::log::Fatal(provider.error().Text());

  // 2. The HTTP application: middleware, templates, routes.
  auto app = blog::webapp::Init(*provider);
  if (!app) platform::log::Fatal(app.error().Text());

  // 3. Listen on every IPv4 interface; does not return while serving.
  auto served = (*app)->Listen(":" + (*provider)->GetEnvService()->GetAppPort());
  if (!served) platform::log::Fatal(served.error().Text());
  return 0;
}
