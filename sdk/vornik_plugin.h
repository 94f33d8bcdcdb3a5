/* Vornik plug-in statements: what a plug-in library needs.
 *
 * A plug-in library exports one function, RunTimeExecute. The setup engine calls it on a
 * worker thread of its own, twice per statement:
 *   1. with output == NULL: do the work and return the length in bytes of the result text
 *      (without its terminating zero), or -1 on failure;
 *   2. with output pointing to a buffer of that length plus one: write the result text and
 *      its terminating zero, and return anything but -1 (the length again is customary).
 * The same arguments reach both calls: keep the result of the first call for the second.
 *
 * Texts are ANSI (the system's code page), zero-terminated. The variables text holds every
 * script variable as comma text: NAME,VALUE,NAME,VALUE,... ; the result text is the whole
 * set that replaces the engine's variables (leave one out and it is removed). The engine owns
 * every buffer it passes; they live until the call returns. The window is the dialog on
 * screen (NULL when none): an owner for message boxes, nothing more. The progress callback
 * may be called from the plug-in's thread (or any thread of it) while RunTimeExecute runs:
 * it shows the text and the position (0 to 100) on the progress page, and returns 1 to go on
 * or 0 once the user cancelled: stop then, and return soon.
 *
 * 32-bit builds use the standard calling convention (WINAPI): export the plain name
 * "RunTimeExecute" (a .def file, or -Wl,--kill-at with mingw); the engine also finds the
 * decorated "RunTimeExecute@24" and "_RunTimeExecute@24". See docs/plugins.md.
 *
 * The helpers below read and write the comma text; they are C99, use malloc, and are
 * declared static so that the header can be included in any number of files. */
#ifndef VORNIK_PLUGIN_H
#define VORNIK_PLUGIN_H

#ifdef _WIN32
#include <windows.h>
#else /* the helpers alone, for their tests on other systems */
#define WINAPI
typedef void *HWND;
#endif

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Returns 1 to go on, 0 once the call has been cancelled. `text` NULL keeps the text shown. */
typedef int32_t(WINAPI *VornikProgress)(int32_t position, const char *text);

/* The entry point, as every plug-in defines it:
 *   VORNIK_PLUGIN_ENTRY { ... }
 * `reserved` points to a 32-bit 0; leave it alone. */
#define VORNIK_PLUGIN_ENTRY                                                                             \
  __declspec(dllexport) int32_t WINAPI RunTimeExecute(HWND window, const char *variables,               \
                                                      const char *parameter, VornikProgress progress, \
                                                      int32_t *reserved, char *output)

#if defined(__GNUC__)
#define VORNIK_HELPER static __attribute__((unused))
#else
#define VORNIK_HELPER static
#endif

/* The variables as a list of names and values. */
typedef struct VornikVariables {
  size_t count, capacity;
  char **names, **values;
} VornikVariables;

VORNIK_HELPER char *vornik_copy(const char *text, size_t length) {
  char *copy = (char *)malloc(length + 1);
  if (!copy) return NULL;
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

/* Names compare without regard to the case of A to Z, as in the engine. */
VORNIK_HELPER int vornik_same_name(const char *a, const char *b) {
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = (char)(x - 32);
    if (y >= 'a' && y <= 'z') y = (char)(y - 32);
    if (x != y) return 0;
    if (!x) return 1;
  }
}

/* The items of comma text, one at a time: `*at` moves past the item. Returns the item
 * (malloc'd) or NULL at the end of the text (or when memory runs out: see *failed). */
VORNIK_HELPER char *vornik_next_item(const char **at, int *failed) {
  const char *p = *at;
  char *item;
  while (*p >= 1 && (unsigned char)*p <= 32) ++p;
  if (!*p) return NULL;
  if (*p == '"') {
    const char *q;
    size_t n = 0;
    ++p;
    for (q = p; *q && !(*q == '"' && q[1] != '"'); q += (*q == '"') ? 2 : 1) ++n;
    item = (char *)malloc(n + 1);
    if (!item) {
      *failed = 1;
      return NULL;
    }
    n = 0;
    while (*p && !(*p == '"' && p[1] != '"')) {
      item[n++] = *p;
      p += (*p == '"') ? 2 : 1;
    }
    item[n] = '\0';
    if (*p == '"') ++p;
  } else {
    const char *b = p;
    while ((unsigned char)*p > 32 && *p != ',') ++p;
    item = vornik_copy(b, (size_t)(p - b));
    if (!item) {
      *failed = 1;
      return NULL;
    }
  }
  while (*p >= 1 && (unsigned char)*p <= 32) ++p;
  if (*p == ',') {
    ++p;
    /* a comma at the very end stands before an empty item */
    if (!*p) p = "\"\"";
    while (*p >= 1 && (unsigned char)*p <= 32) ++p;
  }
  *at = p;
  return item;
}

VORNIK_HELPER void vornik_free_variables(VornikVariables *v) {
  size_t k;
  for (k = 0; k < v->count; ++k) {
    free(v->names[k]);
    free(v->values[k]);
  }
  free(v->names);
  free(v->values);
  memset(v, 0, sizeof *v);
}

/* Adds a pair, taking over the two texts. 0, or -1 when memory runs out. */
VORNIK_HELPER int vornik_append(VornikVariables *v, char *name, char *value) {
  if (v->count == v->capacity) {
    size_t capacity = v->capacity ? v->capacity * 2 : 64;
    char **names = (char **)realloc(v->names, capacity * sizeof *names);
    char **values;
    if (!names) return -1;
    v->names = names;
    values = (char **)realloc(v->values, capacity * sizeof *values);
    if (!values) return -1;
    v->values = values;
    v->capacity = capacity;
  }
  v->names[v->count] = name;
  v->values[v->count] = value;
  ++v->count;
  return 0;
}

/* Reads the variables text. 0, or -1 when memory runs out (`v` is then empty). */
VORNIK_HELPER int vornik_parse_variables(const char *text, VornikVariables *v) {
  const char *p = text ? text : "";
  int failed = 0;
  memset(v, 0, sizeof *v);
  while (*p >= 1 && (unsigned char)*p <= 32) ++p;
  for (;;) {
    char *name = vornik_next_item(&p, &failed), *value;
    if (!name) break;
    value = vornik_next_item(&p, &failed);
    if (!value) { /* a name without a value is dropped, as the engine drops it */
      free(name);
      break;
    }
    if (vornik_append(v, name, value) != 0) {
      free(name);
      free(value);
      failed = 1;
      break;
    }
  }
  if (failed) {
    vornik_free_variables(v);
    return -1;
  }
  return 0;
}

/* The value of a variable, or NULL when there is none. */
VORNIK_HELPER const char *vornik_get(const VornikVariables *v, const char *name) {
  size_t k;
  for (k = 0; k < v->count; ++k)
    if (vornik_same_name(v->names[k], name)) return v->values[k];
  return NULL;
}

/* Sets a variable, adding it when there is none. 0, or -1 when memory runs out. */
VORNIK_HELPER int vornik_set(VornikVariables *v, const char *name, const char *value) {
  size_t k;
  char *copy = vornik_copy(value, strlen(value)), *key;
  if (!copy) return -1;
  for (k = 0; k < v->count; ++k)
    if (vornik_same_name(v->names[k], name)) {
      free(v->values[k]);
      v->values[k] = copy;
      return 0;
    }
  key = vornik_copy(name, strlen(name));
  if (!key || vornik_append(v, key, copy) != 0) {
    free(key);
    free(copy);
    return -1;
  }
  return 0;
}

/* Removes a variable (nothing when there is none). */
VORNIK_HELPER void vornik_remove(VornikVariables *v, const char *name) {
  size_t k;
  for (k = 0; k < v->count; ++k)
    if (vornik_same_name(v->names[k], name)) {
      free(v->names[k]);
      free(v->values[k]);
      memmove(v->names + k, v->names + k + 1, (v->count - k - 1) * sizeof *v->names);
      memmove(v->values + k, v->values + k + 1, (v->count - k - 1) * sizeof *v->values);
      --v->count;
      return;
    }
}

/* One item as comma text writes it: quoted when it holds a blank, a control character, a
 * double quote or a comma (double quotes doubled). Returns the bytes written (or needed,
 * when `out` is NULL). */
VORNIK_HELPER size_t vornik_write_item(const char *item, char *out) {
  const char *c;
  size_t n = 0;
  int quote = 0;
  for (c = item; *c; ++c) quote = quote || (unsigned char)*c <= 32 || *c == '"' || *c == ',';
  if (!quote) {
    n = strlen(item);
    if (out) memcpy(out, item, n);
    return n;
  }
  if (out) out[n] = '"';
  ++n;
  for (c = item; *c; ++c) {
    if (*c == '"') {
      if (out) out[n] = '"';
      ++n;
    }
    if (out) out[n] = *c;
    ++n;
  }
  if (out) out[n] = '"';
  return n + 1;
}

/* The variables as comma text (malloc'd; free it), or NULL when memory runs out. */
VORNIK_HELPER char *vornik_write_variables(const VornikVariables *v) {
  size_t k, n = 0;
  char *text;
  for (k = 0; k < v->count; ++k) n += vornik_write_item(v->names[k], NULL) + vornik_write_item(v->values[k], NULL) + 2;
  text = (char *)malloc(n + 1);
  if (!text) return NULL;
  n = 0;
  for (k = 0; k < v->count; ++k) {
    if (k) text[n++] = ',';
    n += vornik_write_item(v->names[k], text + n);
    text[n++] = ',';
    n += vornik_write_item(v->values[k], text + n);
  }
  text[n] = '\0';
  return text;
}

/* The two calls' answer for a result text: its length when `output` is NULL, else the text
 * copied into `output` (which the engine made one byte longer than that length). */
VORNIK_HELPER int32_t vornik_answer(const char *result, char *output) {
  size_t n = strlen(result);
  if (n > 0x7FFFFFFE) return -1;
  if (output) memcpy(output, result, n + 1);
  return (int32_t)n;
}

#ifdef __cplusplus
}
#endif

#endif /* VORNIK_PLUGIN_H */
