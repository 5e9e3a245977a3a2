// A plug-in of the sample product: one DLL per greeting (PLUGIN_GREETING),
// found and loaded by hello.exe from the plugins folder.
extern "C" __declspec(dllexport) const char* Greeting() {
  return PLUGIN_GREETING;
}
