/* An example plug-in that reads and sets script variables.
 *
 * Its parameter text is a comma text of operations, done in order:
 *   NAME=VALUE   sets NAME to VALUE (adding it when the script has none)
 *   NAME<OTHER   sets NAME to the value of OTHER (empty when there is none)
 *   -NAME        removes NAME
 * and it sets PLUGIN_VARIABLES to the number of variables it was given. For example
 *   Set Variables: """GREETING=Hello world"",COPY<TARGETDIR,-OLD"
 * (the operations are comma text themselves: one with a blank is quoted).
 */
#include "vornik_plugin.h"

#include <stdio.h>

/* The first call's result, kept for the second call. */
static char *g_result;

/* One operation of the parameter text. 0, or -1 when memory runs out. */
static int apply(VornikVariables *vars, char *op) {
  char *mark;
  const char *value;
  if (op[0] == '-') {
    vornik_remove(vars, op + 1);
    return 0;
  }
  if ((mark = strchr(op, '=')) != NULL) {
    *mark = '\0';
    return vornik_set(vars, op, mark + 1);
  }
  if ((mark = strchr(op, '<')) != NULL) {
    *mark = '\0';
    value = vornik_get(vars, mark + 1);
    return vornik_set(vars, op, value ? value : "");
  }
  return 0;
}

static int32_t run(const char *variables, const char *parameter) {
  VornikVariables vars;
  const char *at = parameter ? parameter : "";
  char *op, count[32];
  int ok, failed = 0;
  if (vornik_parse_variables(variables, &vars) != 0) return -1;
  snprintf(count, sizeof count, "%u", (unsigned)vars.count);
  ok = vornik_set(&vars, "PLUGIN_VARIABLES", count) == 0;
  while (ok && (op = vornik_next_item(&at, &failed)) != NULL) {
    ok = apply(&vars, op) == 0;
    free(op);
  }
  free(g_result);
  g_result = ok && !failed ? vornik_write_variables(&vars) : NULL;
  vornik_free_variables(&vars);
  return g_result ? vornik_answer(g_result, NULL) : -1;
}

VORNIK_PLUGIN_ENTRY {
  (void)window;
  (void)progress;
  (void)reserved;
  if (!output) return run(variables, parameter);
  if (!g_result) return -1;
  vornik_answer(g_result, output);
  free(g_result);
  g_result = NULL;
  return 0;
}
