/* An example plug-in that reports progress while it works and stops when cancelled.
 *
 * Its parameter text is "STEPS MILLISECONDS" (20 steps of 100 ms when empty): it works
 * through the steps, showing "Step N of STEPS" and the position on the progress page. When
 * the progress callback answers 0 (the user cancelled) it stops at once. It sets
 * PROGRESS_RESULT to "done" or "cancelled at step N" and returns every other variable as it
 * was given.
 */
#include "vornik_plugin.h"

#include <stdio.h>

static char *g_result;

static int32_t run(const char *variables, const char *parameter, VornikProgress progress) {
  VornikVariables vars;
  unsigned steps = 20, pause = 100, step;
  char text[64], outcome[64] = "done";
  int ok;
  if (parameter && *parameter) sscanf(parameter, "%u %u", &steps, &pause);
  if (vornik_parse_variables(variables, &vars) != 0) return -1;
  for (step = 1; step <= steps; ++step) {
    snprintf(text, sizeof text, "Step %u of %u", step, steps);
    if (!progress((int32_t)(step * 100 / steps), text)) {
      snprintf(outcome, sizeof outcome, "cancelled at step %u", step);
      break;
    }
    Sleep(pause);
  }
  ok = vornik_set(&vars, "PROGRESS_RESULT", outcome) == 0;
  free(g_result);
  g_result = ok ? vornik_write_variables(&vars) : NULL;
  vornik_free_variables(&vars);
  return g_result ? vornik_answer(g_result, NULL) : -1;
}

VORNIK_PLUGIN_ENTRY {
  (void)window;
  (void)reserved;
  if (!output) return run(variables, parameter, progress);
  if (!g_result) return -1;
  vornik_answer(g_result, output);
  free(g_result);
  g_result = NULL;
  return 0;
}
