// What WebKitGTK itself keeps per rendered frame, without the program: a page
// with one box, either asking for every animation frame ("raf"), moving the
// box 15 times a second ("move") or doing nothing ("idle"), and the web
// process's anonymous memory once a minute.
//
//   gcc -O1 -o /tmp/engine_frame_memory tools/perf/engine_frame_memory.c $(pkg-config --cflags --libs webkit2gtk-4.1)
//   WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 xvfb-run -a /tmp/engine_frame_memory raf 10
#include <dirent.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static GTimer* timer;
static int samples_left;

// Anonymous memory of this process's web process, in MiB (-1 while it has none).
static double web_process_anon_mib(void) {
  DIR* proc = opendir("/proc");
  double kib = -1;
  for (struct dirent* e; (e = readdir(proc));) {
    int pid = atoi(e->d_name);
    if (!pid) continue;
    char path[64], comm[64], line[256];
    int ppid = 0;
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = fopen(path, "r");
    if (!f) continue;
    int got = fscanf(f, "%*d (%63[^)]) %*c %d", comm, &ppid);
    fclose(f);
    if (got != 2 || ppid != getpid() || strncmp(comm, "WebKitWebProces", 15) != 0) continue;
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
    if (!(f = fopen(path, "r"))) continue;
    while (fgets(line, sizeof line, f))
      if (strncmp(line, "Anonymous:", 10) == 0) kib = atof(line + 10);
    fclose(f);
  }
  closedir(proc);
  return kib < 0 ? -1 : kib / 1024;
}

static gboolean sample(gpointer unused) {
  (void)unused;
  printf("minute %.0f: web process anonymous memory %.1f MiB\n", g_timer_elapsed(timer, NULL) / 60,
         web_process_anon_mib());
  fflush(stdout);
  if (--samples_left > 0) return G_SOURCE_CONTINUE;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* mode = argc > 1 ? argv[1] : "raf";
  samples_left = argc > 2 ? atoi(argv[2]) : 10;
  const char* box = "<div id=d style='position:fixed;left:10px;top:10px;width:50px;height:50px;background:red'></div>";
  const char* script = strcmp(mode, "raf") == 0    ? "<script>(function f(){requestAnimationFrame(f)})()</script>"
                       : strcmp(mode, "move") == 0 ? "<script>let x=0;setInterval(()=>{x=(x+7)%700;d.style.left=x+'px'},66)</script>"
                                                   : "";
  char* page = g_strdup_printf("<html><body>%s%s</body></html>", box, script);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, page, "http://localhost/");
  g_free(page);
  timer = g_timer_new();
  g_timeout_add_seconds(60, sample, NULL);
  gtk_main();
  return 0;
}
