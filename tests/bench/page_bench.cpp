// The interface's figures in the real window (needs an X display; scripts/run-bench gives
// it one):
//  - the script's and the style sheet's size, raw and Brotli-compressed, against their
//    budgets (450 KB and 60 KB raw, the sheet without its embedded fonts), and the
//    embedded fonts' woff2 bytes against theirs (120 KB);
//  - the time from exec of the app to the page's first full layout (the probe's "ready"
//    title), beside a bare WebKitGTK window running the first script of a one-line page,
//    measured alternately in the same run: the goal is at most 1.25 times the bare window;
//  - the CPU of the whole app (all its processes) hidden and shown idle with the cursor
//    glow running, and its memory (PSS) shown, for each web-view acceleration policy: the
//    goals are under 1 % and under 10 % of one core;
//  - the CPU of the whole app while the pointer moves over the shown window 30 times a
//    second, beside the same window with the glow held still (the desktop's reduced
//    motion): at most 2 times that and at most 20 % of one core;
//  - Enter in the composer to the model server's receipt of the request (a fake server in
//    this program), the median of several turns: at most 150 ms;
//  - an agent run of ten `shell_run true` steps in the window: the time per step (one model
//    request to the next), at most 1.3 times the same steps' calls (validate, safety check,
//    tool, turn) made straight to the back end, a tavrin-bridge on its line transport;
//  - 1 GiB of output from a command the model runs: the growth of the app's memory (the
//    app and its web processes) while it runs, at most 64 MiB, beside the time the same
//    command takes into a pipe; and the result must be in the chat store afterwards.
//   page_bench            the report (TAVRIN_BENCH_FIGURES=start,send picks figures)
//   page_bench --bare     the bare window (started by the report)
// Before the X11 headers, whose None macro would clash with an enumerator there.
#include "bench/bench_support.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/x11_input.h"
#include "config/embedded_assets.h"
#include "core/encoding.h"
#include "support/fake_model_server.h"

using namespace tavrin;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kStartRuns = 5;
constexpr double kStartGoal = 1.25;
constexpr double kHiddenGoal = 1.0;  // percent of one core
constexpr double kShownGoal = 10.0;
constexpr double kScriptBudget = 450 * 1024.0;
constexpr double kSheetBudget = 60 * 1024.0;
constexpr double kFontBudget = 120 * 1024.0;
constexpr double kPointerRatioGoal = 2.0;
constexpr double kPointerGoal = 20.0;  // percent of one core
constexpr double kSendGoalMs = 150;
constexpr int kSends = 7;
constexpr double kFloodGrowthGoalMiB = 64;
constexpr int kSteps = 10;
constexpr int kStepRounds = 3;
constexpr double kStepGoal = 1.3;

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

// TAVRIN_BENCH_FIGURES picks figures by name (a comma-separated list of sizes, start, idle,
// pointer, send, steps and flood); unset, every figure is measured.
bool wanted(const char* figure) {
  const char* only = std::getenv("TAVRIN_BENCH_FIGURES");
  if (!only || !*only) return true;
  std::string list = std::string(",") + only + ",";
  return list.find(std::string(",") + figure + ",") != std::string::npos;
}

// ---- the bare window ------------------------------------------------------------------

int run_bare(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(win), view);
  gtk_widget_show(view);
  gtk_widget_realize(win);  // created but not shown, as the app's window starts
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     const char* t = webkit_web_view_get_title(v);
                     if (t && *t) {
                       std::printf("tavrin-probe: title %s\n", t);
                       std::fflush(stdout);
                     }
                   }),
                   nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<script>document.title='ready'</script>", "about:blank");
  gtk_main();
  return 0;
}

// ---- child processes ------------------------------------------------------------------

struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string unread;  // what was read from stdout past the last line asked for
};

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int pipefd[2];
  if (pipe(pipefd) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(pipefd[0]);
    for (const auto& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipefd[1]);
  return {pid, pipefd[0]};
}

// Reads the child's stdout up to the next line that contains `needle` and returns that
// line; nothing after `limit`. What follows the line stays for the next call.
std::optional<std::string> read_line(Child& c, const std::string& needle, std::chrono::milliseconds limit) {
  auto until = Clock::now() + limit;
  for (;;) {
    for (std::size_t end; (end = c.unread.find('\n')) != std::string::npos;) {
      std::string line = c.unread.substr(0, end);
      c.unread.erase(0, end + 1);
      if (line.find(needle) != std::string::npos) return line;
    }
    if (Clock::now() >= until) return std::nullopt;
    pollfd p{c.out, POLLIN, 0};
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    if (poll(&p, 1, std::max(left, 1)) <= 0) continue;
    char chunk[512];
    ssize_t n = read(c.out, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    c.unread.append(chunk, static_cast<std::size_t>(n));
  }
}

// Reads the child's stdout until a line contains `needle`; false after `limit`.
bool wait_line(Child& c, const std::string& needle, std::chrono::milliseconds limit) {
  return read_line(c, needle, limit).has_value();
}

void stop(Child& c, int sig) {
  if (c.pid <= 0) return;
  kill(c.pid, sig);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(c.pid, nullptr, WNOHANG) == c.pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (i == 60) kill(c.pid, SIGKILL);
  }
  close(c.out);
  c.pid = -1;
}

// The process and all its descendants.
std::vector<pid_t> tree(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(line.substr(close_paren + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent[std::stoi(name)] = ppid;
  }
  std::vector<pid_t> out{root};
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const auto& [pid, pp] : parent)
      if (pp == out[i]) out.push_back(pid);
  return out;
}

double cpu_seconds(const std::vector<pid_t>& pids) {
  double ticks = 0;
  for (pid_t pid : pids) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close_paren = line.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(line.substr(close_paren + 2));
    std::string field;
    std::vector<std::string> f;
    while (rest >> field) f.push_back(field);
    if (f.size() > 12) ticks += std::stod(f[11]) + std::stod(f[12]);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double pss_mb(const std::vector<pid_t>& pids) {
  double kb = 0;
  for (pid_t pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    double value;
    std::string unit;
    while (in >> key) {
      if (key == "Pss:") {
        in >> value >> unit;
        kb += value;
        break;
      }
      std::getline(in, unit);
    }
  }
  return kb / 1024.0;
}

// Percent of one core used by the app's processes over `seconds`.
double cpu_percent(pid_t root, double seconds) {
  auto pids = tree(root);
  double before = cpu_seconds(pids);
  auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return 100.0 * (cpu_seconds(tree(root)) - before) / wall;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string app_env_home() {
  char tmpl[] = "/tmp/tavrin-page-bench.XXXXXX";
  return mkdtemp(tmpl);
}

std::vector<std::string> app_env(const std::string& home, const std::string& policy) {
  return {"HOME=" + home,
          "XDG_DATA_HOME=" + home + "/.local/share",
          "XDG_CACHE_HOME=" + home + "/.cache",
          "XDG_CONFIG_HOME=" + home + "/.config",
          "TAVRIN_TEST_PROBE=1",
          "DEEPSEEK_API_KEY=bench-key",
          "NO_AT_BRIDGE=1",
          "TAVRIN_WEBVIEW_ACCELERATION=" + policy};
}

// ---- the report -----------------------------------------------------------------------

// The sheet's fonts are data URLs; they are cut out of the sheet and decoded to their woff2
// bytes, so the sheet's rules and the fonts are held to budgets of their own.
struct SheetParts {
  std::size_t rules = 0;
  std::size_t fonts = 0;
};

SheetParts split_sheet(std::string_view sheet) {
  constexpr std::string_view kOpen = "url(data:font/woff2;base64,";
  SheetParts parts;
  std::size_t at = 0;
  for (std::size_t start; (start = sheet.find(kOpen, at)) != std::string_view::npos;) {
    std::size_t data = start + kOpen.size();
    std::size_t end = sheet.find(')', data);
    if (end == std::string_view::npos) break;
    parts.rules += start - at;
    if (auto font = base64_decode(sheet.substr(data, end - data))) parts.fonts += font->size();
    at = end + 1;
  }
  parts.rules += sheet.size() - at;
  return parts;
}

void sizes() {
  const EmbeddedAssetTable& table = embedded_asset_table();
  // The page's scripts are held to the budget together: the terminal widget's comes in a
  // file of its own, loaded after the first layout.
  double scripts = 0;
  double scripts_stored = 0;
  for (const auto& [key, stored] : asset_list(table)) {
    bool script = key.size() > 3 && key.substr(key.size() - 3) == ".js";
    bool sheet = key.size() > 4 && key.substr(key.size() - 4) == ".css";
    if (!script && !sheet) continue;
    auto raw = asset_lookup(table, key);
    std::string_view text = raw ? std::string_view(*raw) : std::string_view();
    if (script) {
      scripts += static_cast<double>(text.size());
      scripts_stored += static_cast<double>(stored.size());
      std::printf("  %-26s %7.1f KB raw, %6.1f KB Brotli\n", std::string(key).c_str(), static_cast<double>(text.size()) / 1024,
                  static_cast<double>(stored.size()) / 1024);
      continue;
    }
    SheetParts parts = split_sheet(text);
    double size = static_cast<double>(parts.rules);
    std::printf("%-12s %7.1f KB raw, %6.1f KB Brotli (whole); budget %.0f KB raw: %s\n", "style rules", size / 1024,
                static_cast<double>(stored.size()) / 1024, kSheetBudget / 1024, verdict(size <= kSheetBudget));
    double fonts = static_cast<double>(parts.fonts);
    std::printf("%-12s %7.1f KB woff2; budget %.0f KB: %s\n", "fonts", fonts / 1024, kFontBudget / 1024,
                verdict(fonts <= kFontBudget));
  }
  std::printf("%-12s %7.1f KB raw, %6.1f KB Brotli (together); budget %.0f KB raw: %s\n", "scripts", scripts / 1024,
              scripts_stored / 1024, kScriptBudget / 1024, verdict(scripts <= kScriptBudget));
}

// Seconds from exec to the "ready" title, or a negative number when it never came.
double time_to_ready(const std::vector<std::string>& argv, const std::vector<std::string>& env, int stop_signal) {
  auto t0 = Clock::now();
  Child c = spawn(argv, env);
  bool ok = wait_line(c, "ready", std::chrono::seconds(30));
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  stop(c, stop_signal);
  return ok ? s : -1;
}

// ---- the real window, driven ---------------------------------------------------------

std::string shell_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// The app's main window on screen (the one whose role is "main"); empty when not mapped.
Box main_window_box(pid_t pid) {
  std::string geo = shell_output("for w in $(xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                 " 2>/dev/null); do xprop -id $w WM_WINDOW_ROLE 2>/dev/null | grep -q '\"main\"' && "
                                 "xdotool getwindowgeometry --shell $w && break; done");
  Box b;
  std::istringstream in(geo);
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    int v = std::atoi(line.c_str() + eq + 1);
    std::string k = line.substr(0, eq);
    if (k == "X")
      b.x = v;
    else if (k == "Y")
      b.y = v;
    else if (k == "WIDTH")
      b.w = v;
    else if (k == "HEIGHT")
      b.h = v;
  }
  return b;
}

template <class F>
bool wait_until(F&& done, std::chrono::milliseconds limit) {
  for (auto until = Clock::now() + limit; Clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(20)))
    if (done()) return true;
  return done();
}

// Starts the app, shows its window with the shortcut and waits until it is on screen.
Child start_shown(const std::string& app, const std::vector<std::string>& env, Box& box) {
  Child c = spawn({app}, env);
  if (!wait_line(c, "ready", std::chrono::seconds(30))) return c;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::system("xdotool key ctrl+shift+space");
  wait_until([&] { return (box = main_window_box(c.pid)).w > 0; }, std::chrono::seconds(30));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return c;
}

// Percent of one core the app's processes use while the pointer moves over `box` 30 times
// a second for `seconds` (one xdotool process makes every move); `rate` gets the moves a
// second it managed.
double pointer_cpu(pid_t app, const Box& box, double seconds, double& rate) {
  int moves = static_cast<int>(seconds * 30);
  std::vector<std::string> argv{"/usr/bin/xdotool"};
  for (int i = 0; i < moves; ++i) {
    int x = box.x + box.w / 2 + static_cast<int>(box.w * 0.35 * std::cos(i / 15.0));
    int y = box.y + box.h / 2 + static_cast<int>(box.h * 0.35 * std::sin(i / 23.0));
    for (const auto& a :
         {std::string("mousemove"), std::to_string(x), std::to_string(y), std::string("sleep"), std::string("0.033")})
      argv.push_back(a);
  }
  auto pids = tree(app);
  double before = cpu_seconds(pids);
  auto t0 = Clock::now();
  Child mover = spawn(argv, {});
  waitpid(mover.pid, nullptr, 0);
  close(mover.out);
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  rate = moves / wall;
  return 100.0 * (cpu_seconds(tree(app)) - before) / wall;
}

// The home's GTK settings: animations off is the desktop's reduced motion, which the page
// reads as prefers-reduced-motion and so holds the glow still.
void set_desktop_animations(const std::string& home, bool on) {
  fs::path ini = fs::path(home) / ".config/gtk-3.0/settings.ini";
  if (on) {
    fs::remove(ini);
    return;
  }
  fs::create_directories(ini.parent_path());
  std::ofstream(ini) << "[Settings]\ngtk-enable-animations=false\n";
}

bool pointer_figures(const std::string& app, const std::string& home) {
  double cpu[2] = {0, 0}, rate[2] = {0, 0};
  for (int still = 0; still < 2; ++still) {
    set_desktop_animations(home, still == 0);
    Box box;
    Child c = start_shown(app, app_env(home, "never"), box);
    if (box.w <= 0) {
      std::printf("pointer over the window: the window did not show: MISSED\n");
      stop(c, SIGKILL);
      set_desktop_animations(home, true);
      return false;
    }
    cpu[still] = pointer_cpu(c.pid, box, 6, rate[still]);
    stop(c, SIGINT);
  }
  set_desktop_animations(home, true);
  double ratio = cpu[1] > 0 ? cpu[0] / cpu[1] : 0;
  bool met = ratio <= kPointerRatioGoal && cpu[0] <= kPointerGoal;
  std::printf(
      "pointer moving over the window (%.0f moves/s): %.1f %% of a core with the glow, %.1f %% with it held still "
      "(reduced motion); %.2fx, goal <= %.1fx and <= %.0f %%: %s\n",
      rate[0], cpu[0], cpu[1], ratio, kPointerRatioGoal, kPointerGoal, verdict(met));
  return met;
}

// The chat store of the app's home, as text (empty when there is none yet).
std::string chat_store_text(const std::string& home) {
  std::ifstream in(fs::path(home) / ".local/share/com.tavrinstudio.tavrin/tavrin/chats/store.json");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t count_of(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// The length of the composer's text as the page holds it, from the probe's chrome line
// (SIGHUP asks for it); -1 when the line does not come.
int composer_length(Child& c) {
  kill(c.pid, SIGHUP);
  auto line = read_line(c, "tavrin-probe: chrome", std::chrono::seconds(30));
  constexpr std::string_view kKey = "\"composerLength\":";
  auto at = line ? line->find(kKey) : std::string::npos;
  return at == std::string::npos ? -1 : std::atoi(line->c_str() + at + kKey.size());
}

// Types `text` into the composer (Ctrl+K focuses it) and waits until the page holds all of
// it, so that Enter does not queue behind keys the window has not taken yet; Enter is left
// to the caller. The text must read as a question: a short run of plain words is a command
// the composer runs itself.
bool type_question(Child& c, const std::string& text) {
  std::system(("xdotool key ctrl+k; xdotool type --delay 5 '" + text + "'").c_str());
  return wait_until([&] { return composer_length(c) == static_cast<int>(text.size()); }, std::chrono::seconds(30));
}

// Enter through XTest, so the time starts at the key press itself.
bool press_enter() {
  auto dpy = open_x11_display();
  return dpy.ok() && xtest_type(dpy.value(), "\n", std::chrono::milliseconds(0)).ok();
}

double resident_mib(pid_t app) {
  double kb = 0;
  for (pid_t pid : tree(app)) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("tavrin", 0) != 0 && name.rfind("WebKit", 0) != 0) continue;  // not the shell's commands
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmRSS:", 0) == 0) kb += std::stod(line.substr(6));
  }
  return kb / 1024.0;
}

// The model's call of shell_run with `command`.
testing::FakeReply shell_call(const std::string& id, const std::string& command) {
  testing::FakeReply tool;
  tool.body = testing::FakeModelServer::openai_reply(
      std::nullopt,
      OJson::array({{{"id", id},
                     {"type", "function"},
                     {"function", {{"name", "shell_run"}, {"arguments", dump_compact(OJson{{"command", command}})}}}}}));
  return tool;
}

// Queues an agent run of kSteps calls of `shell_run true`: the page's run stops there, at
// its most steps, with the text that says so.
constexpr const char* kMostStepsText = "Reached the maximum number of agent steps.";
void queue_steps(testing::FakeModelServer& fake) {
  for (int i = 1; i <= kSteps; ++i)
    fake.push_reply(testing::FakeRoute::ChatCompletions, shell_call("call_" + std::to_string(i), "true"));
}

// The time per step of the run that ended last: from the first of its kSteps model
// requests, as the fake server saw them, to the last, over the kSteps - 1 steps between;
// 0 when they did not all come.
double per_step_ms(const testing::FakeModelServer& fake) {
  std::vector<std::int64_t> at;
  for (const auto& r : fake.requests())
    if (r.path.find("chat/completions") != std::string::npos) at.push_back(r.received_us);
  if (at.size() < static_cast<std::size_t>(kSteps)) return 0;
  return static_cast<double>(at.back() - at[at.size() - kSteps]) / (kSteps - 1) / 1000.0;
}

OJson parsed(const std::string& text) {
  auto v = parse_json_strict(text);
  return v.ok() ? std::move(v).take() : OJson();
}

// One run's steps made straight to the back end, as the page makes them: the first turn,
// then for each tool call the validation, the safety check, the tool and the next turn
// with the call and its result added to the conversation; kSteps turns, as in the page.
void steps_straight(bench::BridgeProcess& back_end, const std::string& prompt) {
  OJson turn = {{"provider", "cloud"},
                {"model", "deepseek-chat"},
                {"messages", OJson::array({{{"role", "user"}, {"content", prompt}}})},
                {"systemContext", "OS: linux. Shell working directory: ~."},
                {"enableTools", true}};
  OJson reply = parsed(back_end.ok("chat_completion_turn", turn));
  for (int n = 1; n < kSteps && reply.is_object() && reply.contains("toolCalls") && !reply["toolCalls"].empty(); ++n) {
    OJson call = reply["toolCalls"][0];
    std::string command = parsed(call["arguments"].get<std::string>()).value("command", "");
    back_end.ok("validate_shell_command", {{"command", command}});
    back_end.ok("check_command_safety", {{"command", command}});
    OJson tool = parsed(back_end.ok("agent_execute_tool", {{"name", call["name"]},
                                                           {"arguments", call["arguments"]},
                                                           {"hitlApproved", nullptr},
                                                           {"approvalToken", nullptr},
                                                           {"pathApprovalToken", nullptr},
                                                           {"pathApproved", nullptr},
                                                           {"cwd", nullptr}}));
    OJson data = tool.is_object() && tool.contains("data") ? tool["data"] : tool;
    turn["messages"].push_back({{"role", "assistant"}, {"content", ""}, {"toolCalls", OJson::array({call})}});
    turn["messages"].push_back({{"role", "tool"}, {"toolCallId", call["id"]}, {"content", dump_compact(data)}});
    reply = parsed(back_end.ok("chat_completion_turn", turn));
  }
}

// The agent run in the window beside the same steps straight to the back end, round by
// round after one run that starts what is started once (the shell session, the page's
// views); the window is shown and its composer focused. Where the time goes, on a quiet
// machine: each back-end call takes 1-2 ms and its answer reaches the page at once; the
// web process's main thread is what is busy. For about 250 ms after Enter it draws a frame
// every 16 ms at 15-25 ms each (the scroll to the end, the composer's focus change and the
// spinner, all painted in software over the blended background), and each answer waits
// behind them: the first three or four steps take 50-80 ms, the rest 6-15 ms. With the
// scroll and the transitions off a step took 17-19 ms; hiding the background alone took
// it from 29 ms to 23 ms.
bool step_figure(Child& c, testing::FakeModelServer& fake, const std::string& home) {
  testing::TempDir back_end_home;
  bench::BridgeProcess back_end(back_end_home.path(),
                                {{"CLOUD_API_BASE_URL", fake.base_url()}, {"DEEPSEEK_API_KEY", "bench-key"}});
  std::vector<double> window, straight;
  for (int round = 0; round <= kStepRounds; ++round) {
    std::size_t ended = count_of(chat_store_text(home), kMostStepsText);
    queue_steps(fake);
    if (!type_question(c, "please run true ten times, one step each, round " + std::to_string(round)) ||
        !press_enter() ||
        !wait_until([&] { return count_of(chat_store_text(home), kMostStepsText) > ended; }, std::chrono::seconds(120))) {
      std::printf("agent run in the window: round %d did not end with its answer stored: MISSED\n", round);
      return false;
    }
    double page = per_step_ms(fake);
    queue_steps(fake);
    steps_straight(back_end, "Please run true ten times, one step each.");
    if (round > 0) {
      window.push_back(page);
      straight.push_back(per_step_ms(fake));
    }
  }
  double ratio = median(straight) > 0 ? median(window) / median(straight) : 0;
  bool met = median(window) > 0 && ratio <= kStepGoal;
  std::printf(
      "agent run in the window, %d x shell_run true: %.0f ms a step; validate + safety + tool + turn straight to the "
      "back end: %.0f ms a step (%.2fx, goal <= %.2fx): %s\n",
      kSteps, median(window), median(straight), ratio, kStepGoal, verdict(met));
  return met;
}

bool chat_figures(const std::string& app, const std::string& home) {
  using testing::FakeModelServer;
  using testing::FakeReply;
  using testing::FakeRoute;
  FakeModelServer fake;
  FakeReply answer;
  answer.body = FakeModelServer::openai_reply("Noted.");
  fake.set_reply(FakeRoute::ChatCompletions, answer);
  auto env = app_env(home, "never");
  env.push_back("CLOUD_API_BASE_URL=" + fake.base_url());
  Box box;
  Child c = start_shown(app, env, box);
  if (box.w <= 0) {
    std::printf("send to the model: the window did not show: MISSED\n");
    stop(c, SIGKILL);
    return false;
  }
  std::system(
      ("xdotool mousemove " + std::to_string(box.x + 300) + " " + std::to_string(box.y + 500) + " click 1").c_str());

  // Enter to the request, turn by turn; each turn's answer is stored before the next.
  std::vector<double> sends;
  std::size_t answered = count_of(chat_store_text(home), "Noted.");
  for (int i = 0; i < kSends && wanted("send"); ++i) {
    if (!type_question(c, "what is question number " + std::to_string(i + 1) + " about")) {
      std::printf("Enter to the model's request: the composer never held the typed question\n");
      break;
    }
    std::size_t seen = fake.request_count();
    auto t0 = Clock::now();
    if (!press_enter() || !fake.wait_for_requests(seen + 1, std::chrono::seconds(30))) break;
    sends.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!wait_until([&] { return count_of(chat_store_text(home), "Noted.") > answered; }, std::chrono::seconds(30)))
      break;
    ++answered;
  }
  bool send_met = sends.size() == static_cast<std::size_t>(kSends) && median(sends) <= kSendGoalMs;
  if (!wanted("send"))
    send_met = true;
  else if (sends.empty())
    std::printf("Enter to the model's request: no request arrived: MISSED\n");
  else
    std::printf(
        "Enter to the model's request in the window: median %.0f ms of %zu (first %.0f ms, slowest %.0f ms); goal <= "
        "%.0f ms: %s\n",
        median(sends), sends.size(), sends.front(), *std::max_element(sends.begin(), sends.end()), kSendGoalMs,
        verdict(send_met));

  bool steps_met = !wanted("steps") || step_figure(c, fake, home);
  if (!wanted("flood")) {
    stop(c, SIGINT);
    return send_met && steps_met;
  }
  // Measured alone, the flood still comes after an ordinary turn, as it does after the
  // sends: a page's first turn costs it 13-25 MiB whatever its command prints.
  if (!wanted("send")) {
    fake.push_reply(FakeRoute::ChatCompletions, shell_call("call_ready", "echo ready"));
    if (type_question(c, "please get ready") && press_enter())
      wait_until([&] { return count_of(chat_store_text(home), "Noted.") > answered; }, std::chrono::seconds(60));
  }
  // 1 GiB of output from a command the model runs, and the model's answer after it.
  const std::string command = "yes 'a line of output from the flood' | head -c 1024M";
  fake.push_reply(FakeRoute::ChatCompletions, shell_call("call_flood", command));
  FakeReply done;
  done.body = FakeModelServer::openai_reply("The flood is over.");
  fake.push_reply(FakeRoute::ChatCompletions, done);
  double baseline = resident_mib(c.pid), peak = baseline;
  type_question(c, "please print a lot of output");
  std::size_t seen = fake.request_count();
  auto t0 = Clock::now();
  press_enter();
  bool stored = false;
  while (Clock::now() - t0 < std::chrono::minutes(15)) {
    peak = std::max(peak, resident_mib(c.pid));
    if (fake.request_count() >= seen + 2 && chat_store_text(home).find("The flood is over.") != std::string::npos) {
      stored = chat_store_text(home).find("\"command_executed\":\"" + command) != std::string::npos ||
               chat_store_text(home).find(command) != std::string::npos;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  double took = std::chrono::duration<double>(Clock::now() - t0).count();
  stop(c, SIGINT);
  auto p0 = Clock::now();
  std::system(("bash -c \"" + command + "\" | cat >/dev/null").c_str());
  double pipe = std::chrono::duration<double>(Clock::now() - p0).count();
  double growth = peak - baseline;
  bool flood_met = stored && growth <= kFloodGrowthGoalMiB;
  std::printf(
      "1 GiB of output in the window: memory +%.0f MiB (from %.0f MiB), goal <= %.0f MiB; the turn took %.1f s "
      "(the command into a pipe %.1f s); result stored: %s: %s\n",
      growth, baseline, kFloodGrowthGoalMiB, took, pipe, stored ? "yes" : "no", verdict(flood_met));
  return send_met && steps_met && flood_met;
}

int report(const std::string& self, const std::string& app) {
  if (wanted("sizes")) sizes();

  std::string home = app_env_home();
  // A first start makes the data folders, the chat store and the keyring entries.
  time_to_ready({app}, app_env(home, "never"), SIGINT);
  bool all_met = true;
  if (wanted("start")) {
    std::vector<double> tav, bare;
    for (int i = 0; i < kStartRuns; ++i) {
      double b = time_to_ready({self, "--bare"}, {"NO_AT_BRIDGE=1"}, SIGTERM);
      double t = time_to_ready({app}, app_env(home, "never"), SIGINT);
      if (b < 0 || t < 0) {
        std::printf("start to first layout: a start did not finish (bare %.3f s, app %.3f s): MISSED\n", b, t);
        return 1;
      }
      bare.push_back(b);
      tav.push_back(t);
    }
    double ratio = median(tav) / median(bare);
    std::printf(
        "start to first layout: app %.0f ms, bare WebKitGTK window %.0f ms (median of %d); %.2fx, goal %.2fx: %s\n",
        median(tav) * 1000, median(bare) * 1000, kStartRuns, ratio, kStartGoal, verdict(ratio <= kStartGoal));
    all_met = ratio <= kStartGoal;
  }

  for (const char* policy : {"never", "on-demand", "always"}) {
    if (!wanted("idle")) break;
    Child c = spawn({app}, app_env(home, policy));
    if (!wait_line(c, "ready", std::chrono::seconds(30))) {
      std::printf("policy %s: the app did not start\n", policy);
      stop(c, SIGKILL);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double hidden = cpu_percent(c.pid, 5);
    std::system(
        "xdotool key ctrl+shift+space; sleep 1; xdotool mousemove 960 300; sleep 0.5; xdotool mousemove 980 320");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double shown = cpu_percent(c.pid, 5);
    double memory = pss_mb(tree(c.pid));
    bool chosen = std::string(policy) == "never";
    std::printf(
        "policy %-9s hidden %5.2f %% of a core (goal < %.0f %%: %s), shown idle with the glow %5.2f %% (goal < %.0f "
        "%%: %s), "
        "PSS shown %.0f MB%s\n",
        policy, hidden, kHiddenGoal, verdict(hidden < kHiddenGoal), shown, kShownGoal, verdict(shown < kShownGoal),
        memory, chosen ? "  <- the app's policy" : "");
    if (chosen) all_met = all_met && hidden < kHiddenGoal && shown < kShownGoal;
    stop(c, SIGINT);
  }
  if (wanted("pointer")) all_met = pointer_figures(app, home) && all_met;
  if (wanted("send") || wanted("steps") || wanted("flood")) all_met = chat_figures(app, home) && all_met;
  fs::remove_all(home);
  return all_met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--bare") return run_bare(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it is measured
  if (!std::getenv("DISPLAY")) {
    std::printf("page_bench needs an X display (scripts/run-bench starts one)\n");
    return 1;
  }
  // TAVRIN_BENCH_APP measures another build of the app (an earlier one, for comparison).
  const char* other = std::getenv("TAVRIN_BENCH_APP");
  return report(fs::canonical("/proc/self/exe").string(), other && *other ? other : TAVRIN_APP_PATH);
}
