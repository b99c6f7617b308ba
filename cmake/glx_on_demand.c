/* OpenCV's core, linked from its archive, calls these three GLX functions
 * for its OpenGL interop, which the engine never uses. Linking libGLX for them
 * would load it and X11 beneath it at every start; instead libGLX is loaded at
 * the first call and the call forwarded, so OpenCV behaves as with its shared
 * core. Without libGLX they find no function and no context, which OpenCV
 * reports as its OpenGL errors. */
#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>

typedef void (*glx_proc)(void);

static void* glx_library;
static pthread_once_t glx_once = PTHREAD_ONCE_INIT;

static void glx_open(void) { glx_library = dlopen("libGLX.so.0", RTLD_LAZY | RTLD_LOCAL); }

static void* glx_symbol(const char* name) {
  pthread_once(&glx_once, glx_open);
  return glx_library ? dlsym(glx_library, name) : NULL;
}

glx_proc glXGetProcAddressARB(const unsigned char* name) {
  glx_proc (*real)(const unsigned char*) =
      (glx_proc(*)(const unsigned char*))glx_symbol("glXGetProcAddressARB");
  return real ? real(name) : NULL;
}

void* glXGetCurrentContext(void) {
  void* (*real)(void) = (void* (*)(void))glx_symbol("glXGetCurrentContext");
  return real ? real() : NULL;
}

void* glXGetCurrentDisplay(void) {
  void* (*real)(void) = (void* (*)(void))glx_symbol("glXGetCurrentDisplay");
  return real ? real() : NULL;
}
