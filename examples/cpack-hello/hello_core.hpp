// The sample product's core library (hello-core.dll), which both programs use.
#pragma once

#if defined(HELLO_CORE_BUILD)
#define HELLO_CORE_API __declspec(dllexport)
#else
#define HELLO_CORE_API __declspec(dllimport)
#endif

namespace hello {

HELLO_CORE_API const char* Greeting();
HELLO_CORE_API const char* Version();

}  // namespace hello
