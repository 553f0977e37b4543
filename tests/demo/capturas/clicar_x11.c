// SPDX-License-Identifier: AGPL-3.0-or-later
/* clicar_x11: clicks or types into a top-level X11 window, for taking the demonstration's
 * screenshots under Xvfb where no xdotool is installed. Only the X Test extension's run-time
 * library is needed (loaded with dlopen, so no development package).
 *
 *   clicar_x11 TITLE                 prints the window's geometry "X Y W H"
 * Each form first waits for the window: up to CLICAR_ESPERA_S seconds (default 20).
 *   clicar_x11 TITLE click DX DY     clicks button 1 at (DX, DY) inside the window
 *   clicar_x11 TITLE key KEYSYM      presses and releases a key (e.g. Return, Escape, Tab)
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*FakeButton)(Display*, unsigned int, Bool, unsigned long);
typedef int (*FakeMotion)(Display*, int, int, int, unsigned long);
typedef int (*FakeKey)(Display*, unsigned int, Bool, unsigned long);

static Window procurar(Display* d, Window w, const char* titulo) {
  char* nome = NULL;
  if (XFetchName(d, w, &nome) && nome) {
    int igual = strcmp(nome, titulo) == 0;
    XFree(nome);
    XWindowAttributes a;
    if (igual && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window raiz, pai, *filhos = NULL;
  unsigned int n = 0;
  Window r = 0;
  if (XQueryTree(d, w, &raiz, &pai, &filhos, &n)) {
    for (unsigned int i = n; i-- > 0 && !r;) r = procurar(d, filhos[i], titulo);
    if (filhos) XFree(filhos);
  }
  return r;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: clicar_x11 TITLE [click DX DY | key KEYSYM]\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "clicar_x11: no display\n");
    return 1;
  }
  const char* espera = getenv("CLICAR_ESPERA_S");
  const int tentativas = 10 * (espera ? atoi(espera) : 20);
  Window w = procurar(d, DefaultRootWindow(d), argv[1]);  /* at least one look, even with 0 s */
  for (int i = 1; i < tentativas && !w; ++i) {
    usleep(100000);
    w = procurar(d, DefaultRootWindow(d), argv[1]);
  }
  if (!w) {
    fprintf(stderr, "clicar_x11: no window titled \"%s\"\n", argv[1]);
    return 1;
  }
  XWindowAttributes a;
  XGetWindowAttributes(d, w, &a);
  int x = 0, y = 0;
  Window filho;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &filho);
  if (argc == 2) {
    printf("%d %d %d %d\n", x, y, a.width, a.height);
    return 0;
  }
  void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
  if (!xtst) {
    fprintf(stderr, "clicar_x11: %s\n", dlerror());
    return 1;
  }
  FakeButton botao = (FakeButton)dlsym(xtst, "XTestFakeButtonEvent");
  FakeMotion mover = (FakeMotion)dlsym(xtst, "XTestFakeMotionEvent");
  FakeKey tecla = (FakeKey)dlsym(xtst, "XTestFakeKeyEvent");
  if (!botao || !mover || !tecla) {
    fprintf(stderr, "clicar_x11: X Test extension functions missing\n");
    return 1;
  }
  if (strcmp(argv[2], "click") == 0 && argc == 5) {
    mover(d, -1, x + atoi(argv[3]), y + atoi(argv[4]), 0);
    XSync(d, False);
    usleep(150000);
    botao(d, 1, True, 0);
    XSync(d, False);
    usleep(80000);
    botao(d, 1, False, 0);
  } else if (strcmp(argv[2], "key") == 0 && argc == 4) {
    KeySym k = XStringToKeysym(argv[3]);
    KeyCode c = k == NoSymbol ? 0 : XKeysymToKeycode(d, k);
    if (!c) {
      fprintf(stderr, "clicar_x11: unknown key %s\n", argv[3]);
      return 1;
    }
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    tecla(d, c, True, 0);
    XSync(d, False);
    usleep(50000);
    tecla(d, c, False, 0);
  } else {
    fprintf(stderr, "usage: clicar_x11 TITLE [click DX DY | key KEYSYM]\n");
    return 2;
  }
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
