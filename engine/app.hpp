#pragma once
// The application: a world, a schedule of stages, and the frame loop.
//
// A frame runs the stages in this order: pre-update, as many fixed-rate update steps as the
// fixed clock owes, update, post-update, last, render. Start-up stages (pre-start-up, start-up)
// run once before the first frame. Within a stage the systems run one after another in an
// order that honours every before/after edge and otherwise keeps registration order; the
// world's deferred commands are applied after each system.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/time.hpp"
#include "engine/world.hpp"

namespace engine {

enum class Stage : std::uint8_t { PreStartup, Startup, PreUpdate, FixedUpdate, Update, PostUpdate, Last, Render };
inline constexpr int stage_count = 8;

using System = std::function<void(World&)>;
using Condition = std::function<bool(World&)>;
using SystemFn = void (*)(World&);

// A name for ordering: a system's own label or a set. A plain function is labelled by
// its address, so `after(&bridge::begin)` needs no separate name.
struct Label {
  std::string name;
  Label(const char* n) : name(n) {}             // NOLINT: labels read naturally as strings
  Label(std::string n) : name(std::move(n)) {}  // NOLINT
  Label(SystemFn f);                            // NOLINT
  friend bool operator==(const Label&, const Label&) = default;
  friend auto operator<=>(const Label&, const Label&) = default;
};

// Asks the frame loop to end after the current frame. The first request of a frame wins,
// except that the first error of the frame wins over a success.
struct AppExit {
  std::uint8_t code = 0;
  static AppExit success() { return {0}; }
  // Codes outside 1 to 255 are reported as 1: an error must not read as success.
  static AppExit error(int code) { return {static_cast<std::uint8_t>(code >= 1 && code <= 255 ? code : 1)}; }
};

class App;

// Where a frame's processor time goes: each system's own time, its deferred commands
// included, summed by label over the frames since it was handed to App::time_systems.
struct SystemTimes {
  std::map<std::string, std::chrono::nanoseconds> spent;
};

namespace detail {
struct Node {
  std::string label;
  System run;
  std::vector<Condition> conditions;
  std::vector<SystemState> condition_states;
  std::set<std::string> sets;
  std::vector<std::string> after, before;
  SystemState state;
  std::size_t order = 0;
};
struct SetInfo {
  std::vector<std::string> after, before, parents;
  std::vector<Condition> conditions;
  std::vector<SystemState> condition_states;
};
struct StageData {
  std::vector<std::unique_ptr<Node>> nodes;
  std::map<std::string, SetInfo> sets;
  std::vector<Node*> sorted;
  bool dirty = true;
};
}  // namespace detail

class SystemConfig {
 public:
  SystemConfig(App* app, Stage s, detail::Node* n) : app_(app), stage_(s), node_(n) {}
  SystemConfig& after(const Label& l);
  SystemConfig& before(const Label& l);
  SystemConfig& in_set(const Label& l);
  SystemConfig& run_if(Condition c);
  // Extra label for ordering, beside the one it was registered with.
  SystemConfig& label(const Label& l) { return in_set(l); }

 private:
  App* app_;
  Stage stage_;
  detail::Node* node_;
};

class SetConfig {
 public:
  SetConfig(App* app, Stage s, std::string name) : app_(app), stage_(s), name_(std::move(name)) {}
  SetConfig& after(const Label& l);
  SetConfig& before(const Label& l);
  SetConfig& in_set(const Label& l);
  SetConfig& run_if(Condition c);

 private:
  App* app_;
  Stage stage_;
  std::string name_;
};

// A system with an optional label, for add_chain.
struct Entry {
  System run;
  std::string label;
  Entry(SystemFn f);  // NOLINT
  template <class F>
  requires(!std::is_convertible_v<F, SystemFn> && std::is_invocable_v<F, World&>) Entry(F f)
      : run(std::move(f)) {}  // NOLINT
  Entry(std::string name, System f) : run(std::move(f)), label(std::move(name)) {}
};

class App {
 public:
  App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  World& world() { return world_; }

  // Registers a setup function once; a second registration of the same one is a
  // programming error and throws.
  App& add_plugin(void (*plugin)(App&));

  SystemConfig add_system(Stage stage, SystemFn f);
  SystemConfig add_system(Stage stage, std::string label, System f);
  template <class F>
  requires(!std::is_convertible_v<F, SystemFn> && std::is_invocable_v<F, World&>) SystemConfig
      add_system(Stage stage, F f) {
    return add_system(stage, fmt::format("system#{}", ++anonymous_), System(std::move(f)));
  }
  // Adds the systems so that each runs after the one before it.
  std::vector<SystemConfig> add_chain(Stage stage, std::vector<Entry> entries);
  SetConfig configure_set(Stage stage, const Label& set);

  // Convenience wrappers on the world.
  template <class T>
  App& insert_resource(T value) {
    world_.insert_resource(std::move(value));
    return *this;
  }
  template <class T>
  App& init_resource(T value = T{}) {
    world_.init_resource(std::move(value));
    return *this;
  }
  template <class M>
  App& add_message() {
    world_.add_message<M>();
    return *this;
  }
  template <class E>
  App& observe(std::function<void(World&, const E&)> f) {
    world_.observe<E>(std::move(f));
    return *this;
  }

  // Runs a function once after the frame loop has ended, before the world is released
  // (renderer and window shut-down).
  void on_shutdown(std::function<void(World&)> f) { shutdown_.push_back(std::move(f)); }

  // One frame (the start-up stages first, on the first call).
  void update();
  // Frames until an exit request; returns its code.
  int run();
  // The exit code once an exit was requested.
  [[nodiscard]] std::optional<std::uint8_t> exit_code() const { return exit_; }

  // Adds every system's time to `into` from now on; nothing stops it.
  void time_systems(SystemTimes* into) { times_ = into; }

  // The order the stage's systems run in (labels); sorts the stage if needed.
  std::vector<std::string> order(Stage stage);

 private:
  friend class SystemConfig;
  friend class SetConfig;
  detail::StageData& stage(Stage s) { return stages_[static_cast<int>(s)]; }
  void run_stage(Stage s);
  void sort(detail::StageData& st);
  void advance_clocks();
  bool allowed(detail::StageData& st, detail::Node& n, std::map<std::string, bool>& set_cache);

  World world_;
  detail::StageData stages_[stage_count];
  std::set<void (*)(App&)> plugins_;
  std::vector<std::function<void(World&)>> shutdown_;
  detail::Clock clock_;
  std::size_t registered_ = 0;
  std::size_t anonymous_ = 0;
  bool started_ = false;
  bool shut_down_ = false;
  std::optional<std::uint8_t> exit_;
  std::uint64_t exit_cursor_ = 0;
  SystemTimes* times_ = nullptr;
  void shutdown();
};

// ---- run conditions ----
template <class T>
Condition resource_exists() {
  return [](World& w) { return w.has_resource<T>(); };
}
// True when the resource was inserted or changed since the condition last ran.
template <class T>
Condition resource_changed() {
  return [](World& w) { return w.is_changed<T>(); };
}
template <class T>
Condition resource_added() {
  return [](World& w) { return w.is_added<T>(); };
}
// True when a message of type M was written that this condition has not yet seen.
template <class M>
Condition on_message() {
  return [](World& w) {
    auto r = w.reader<M>();
    bool any = r.pending();
    r.clear();
    return any;
  };
}
inline Condition not_(Condition c) {
  return [c = std::move(c)](World& w) { return !c(w); };
}

}  // namespace engine
