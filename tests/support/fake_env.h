#pragma once
// Settings for tests that build services without a settings file: the configuration record
// itself, each setting a plain public field with the default the settings file gives it.

#include "internal/interfaces/env.h"

namespace blog::testing {

using FakeEnv = blog::interfaces::Env;

}  // namespace blog::testing
