/* A plug-in for the tests of plug-in statements. Its parameter text says what it does:
 *   echo         returns the variables text exactly as it came
 *   fail         returns -1
 *   empty        returns an empty text
 *   dump NAME    writes the variables text it was given to the file NAME in the folder that
 *                TEMPDIR names, and returns -1 (nothing changes)
 * Built a second time without its entry point (PROBE_NO_ENTRY). */
#include "vornik_plugin.h"

#include <stdio.h>

#ifndef PROBE_NO_ENTRY
static char *g_result;

static int32_t run(const char *variables, const char *parameter) {
  VornikVariables vars;
  free(g_result);
  g_result = NULL;
  if (strcmp(parameter, "fail") == 0) return -1;
  if (strcmp(parameter, "empty") == 0) return 0;
  if (strcmp(parameter, "echo") == 0) {
    g_result = vornik_copy(variables, strlen(variables));
    return g_result ? vornik_answer(g_result, NULL) : -1;
  }
  if (strncmp(parameter, "dump ", 5) == 0 && vornik_parse_variables(variables, &vars) == 0) {
    const char *folder = vornik_get(&vars, "TEMPDIR");
    char path[MAX_PATH];
    FILE *f;
    snprintf(path, sizeof path, "%s%s", folder ? folder : "", parameter + 5);
    vornik_free_variables(&vars);
    if ((f = fopen(path, "wb")) != NULL) {
      fwrite(variables, 1, strlen(variables), f);
      fclose(f);
    }
  }
  return -1;
}

VORNIK_PLUGIN_ENTRY {
  (void)window;
  (void)progress;
  (void)reserved;
  if (!output) return run(variables, parameter);
  vornik_answer(g_result ? g_result : "", output);
  return 0;
}
#else
__declspec(dllexport) int32_t WINAPI SomethingElse(void) { return 0; }
#endif
