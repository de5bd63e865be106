/*
 * Builds a frame loop from systems registered into stages, where ordering between systems and sets
 * is declared by label and resolved only when needed. The config objects edit a stage's nodes and
 * sets, and any ordering change marks that stage dirty so its next run or order query sorts it
 * again. Running a stage walks the sorted nodes, tests set conditions and then the node's own, and
 * applies queued commands after each system. An update advances the clocks, runs the stages in a
 * fixed sequence and finally looks for an exit message, which ends the run loop and triggers
 * shutdown.
 */
#include "engine/app.hpp"

#include <algorithm>
#include <queue>
#include <stdexcept>

namespace engine {

// The label comes from the function's address, so naming the same function in an ordering call
// finds the system registered from it.
Label::Label(SystemFn f) : name(fmt::format("fn@{}", reinterpret_cast<const void*>(f))) {}

Entry::Entry(SystemFn f) : run(f), label(Label(f).name) {}

SystemConfig& SystemConfig::after(const Label& l) {
  node_->after.push_back(l.name);
  app_->stage(stage_).dirty = true;
  return *this;
}
SystemConfig& SystemConfig::before(const Label& l) {
  node_->before.push_back(l.name);
  app_->stage(stage_).dirty = true;
  return *this;
}
SystemConfig& SystemConfig::in_set(const Label& l) {
  node_->sets.insert(l.name);
  // Creates an empty entry if the set was never configured; an existing entry keeps its
  // constraints and conditions.
  app_->stage(stage_).sets.try_emplace(l.name);
  app_->stage(stage_).dirty = true;
  return *this;
}
// Conditions decide whether a system runs, not where it sits in the order, so the stage is not
// marked dirty.
SystemConfig& SystemConfig::run_if(Condition c) {
  node_->conditions.push_back(std::move(c));
  // States pair with conditions by index, so both vectors must grow together; check() relies on
  // that.
  node_->condition_states.push_back(SystemState{node_->label + "/condition"});
  return *this;
}

SetConfig& SetConfig::after(const Label& l) {
  app_->stage(stage_).sets[name_].after.push_back(l.name);
  app_->stage(stage_).dirty = true;
  return *this;
}
SetConfig& SetConfig::before(const Label& l) {
  app_->stage(stage_).sets[name_].before.push_back(l.name);
  app_->stage(stage_).dirty = true;
  return *this;
}
SetConfig& SetConfig::in_set(const Label& l) {
  app_->stage(stage_).sets[name_].parents.push_back(l.name);
  app_->stage(stage_).sets.try_emplace(l.name);
  app_->stage(stage_).dirty = true;
  return *this;
}
SetConfig& SetConfig::run_if(Condition c) {
  auto& s = app_->stage(stage_).sets[name_];
  s.conditions.push_back(std::move(c));
  s.condition_states.push_back(SystemState{name_ + "/condition"});
  return *this;
}

App::App() {
  world_.insert_resource(RealTime{});
  world_.insert_resource(VirtualTime{});
  world_.insert_resource(FixedTime{});
  world_.insert_resource(TimeUpdate{});
  world_.add_message<AppExit>();
  exit_cursor_ = 0;
}

// Covers an app driven through update() alone; after run() this does nothing, because shutdown()
// works once.
App::~App() { shutdown(); }

void App::shutdown() {
  if (shut_down_) return;
  // Set before the callbacks run, so a callback that reaches shutdown() again returns at once.
  shut_down_ = true;
  // Last registered, first shut down: later plugins may depend on earlier ones.
  for (auto it = shutdown_.rbegin(); it != shutdown_.rend(); ++it) (*it)(world_);
}

App& App::add_plugin(void (*plugin)(App&)) {
  // The function is recorded before it is called, so a plugin that adds itself again, even
  // indirectly, throws instead of recursing.
  if (!plugins_.insert(plugin).second)
    throw std::logic_error(fmt::format("setup function {} registered twice", reinterpret_cast<const void*>(plugin)));
  plugin(*this);
  return *this;
}

SystemConfig App::add_system(Stage s, SystemFn f) { return add_system(s, Label(f).name, System(f)); }

SystemConfig App::add_system(Stage s, std::string label, System f) {
  auto& st = stage(s);
  auto node = std::make_unique<detail::Node>();
  node->label = label;
  node->run = std::move(f);
  node->state.name = std::move(label);
  // The counter is shared by all stages and only grows; sort() uses it to break ties.
  node->order = registered_++;
  st.nodes.push_back(std::move(node));
  st.dirty = true;
  // The config keeps a raw pointer to the node. Nodes are held by unique_ptr, so later growth of
  // the vector does not move them.
  return SystemConfig(this, s, st.nodes.back().get());
}

std::vector<SystemConfig> App::add_chain(Stage s, std::vector<Entry> entries) {
  std::vector<SystemConfig> out;
  std::string previous;
  for (auto& e : entries) {
    std::string label = e.label.empty() ? fmt::format("system#{}", ++anonymous_) : e.label;
    auto cfg = add_system(s, label, std::move(e.run));
    // The link is by label, so this entry waits for every node in the stage carrying the previous
    // label, not just the previous entry.
    if (!previous.empty()) cfg.after(previous);
    previous = label;
    out.push_back(cfg);
  }
  return out;
}

SetConfig App::configure_set(Stage s, const Label& set) {
  stage(s).sets.try_emplace(set.name);
  return SetConfig(this, s, set.name);
}

namespace {
// Every set a node belongs to, directly or through parent sets.
std::set<std::string> all_sets(const detail::StageData& st, const detail::Node& n) {
  std::set<std::string> out;
  std::vector<std::string> todo(n.sets.begin(), n.sets.end());
  while (!todo.empty()) {
    auto s = todo.back();
    todo.pop_back();
    // Skipping names already seen handles sets that share a parent and stops the walk if parents
    // form a loop.
    if (!out.insert(s).second) continue;
    if (auto it = st.sets.find(s); it != st.sets.end())
      for (auto& p : it->second.parents) todo.push_back(p);
  }
  return out;
}
}  // namespace

void App::sort(detail::StageData& st) {
  const auto n = st.nodes.size();
  // Which nodes carry each label (their own or a set's).
  std::map<std::string, std::vector<std::size_t>> carriers;
  std::vector<std::set<std::string>> sets(n);
  for (std::size_t i = 0; i < n; ++i) {
    carriers[st.nodes[i]->label].push_back(i);
    sets[i] = all_sets(st, *st.nodes[i]);
    for (auto& s : sets[i]) carriers[s].push_back(i);
  }
  std::vector<std::set<std::size_t>> succ(n);
  std::vector<std::size_t> indegree(n, 0);
  auto edge = [&](std::size_t from, std::size_t to) {
    // A repeated edge must not raise the indegree twice, since it is lowered only once per
    // successor. Self edges are dropped, so a system ordered after a set it belongs to waits for
    // the other members only.
    if (from != to && succ[from].insert(to).second) ++indegree[to];
  };
  auto link = [&](std::size_t i, const std::vector<std::string>& after, const std::vector<std::string>& before) {
    // Labels nobody carries order nothing: a subsystem may order itself against one
    // that is not part of this build.
    for (auto& a : after)
      if (auto it = carriers.find(a); it != carriers.end())
        for (auto j : it->second) edge(j, i);
    for (auto& b : before)
      if (auto it = carriers.find(b); it != carriers.end())
        for (auto j : it->second) edge(i, j);
  };
  for (std::size_t i = 0; i < n; ++i) {
    link(i, st.nodes[i]->after, st.nodes[i]->before);
    // Constraints on a set apply to each member: if set A with two systems comes after set B with
    // two others, four edges result.
    for (auto& s : sets[i])
      if (auto it = st.sets.find(s); it != st.sets.end()) link(i, it->second.after, it->second.before);
  }
  // Kahn's algorithm, always taking the earliest registered system that is ready.
  std::priority_queue<std::pair<std::size_t, std::size_t>, std::vector<std::pair<std::size_t, std::size_t>>,
                      std::greater<>>
      ready;
  // With systems 0, 1 and 2 where 0 must follow 2, the queue starts with 1 and 2, and the result
  // is 1, 2, 0.
  for (std::size_t i = 0; i < n; ++i)
    if (indegree[i] == 0) ready.push({st.nodes[i]->order, i});
  st.sorted.clear();
  while (!ready.empty()) {
    auto [order, i] = ready.top();
    ready.pop();
    st.sorted.push_back(st.nodes[i].get());
    for (auto j : succ[i])
      if (--indegree[j] == 0) ready.push({st.nodes[j]->order, j});
  }
  if (st.sorted.size() != n) {
    std::string stuck;
    // Systems that merely wait on the cycle also keep a nonzero indegree, so they are listed too.
    for (std::size_t i = 0; i < n; ++i)
      if (indegree[i] > 0) stuck += (stuck.empty() ? "" : ", ") + st.nodes[i]->label;
    throw std::logic_error("system ordering has a cycle among: " + stuck);
  }
  // Reached only on success, so after a cycle the stage stays dirty and the next use throws again.
  st.dirty = false;
}

std::vector<std::string> App::order(Stage s) {
  auto& st = stage(s);
  if (st.dirty) sort(st);
  std::vector<std::string> out;
  for (auto* n : st.sorted) out.push_back(n->label);
  return out;
}

namespace {
// Stops at the first condition that fails, so later ones are not called that time. Each runs under
// its own state, with the previous one handed back afterwards.
bool check(World& w, std::vector<Condition>& conds, std::vector<SystemState>& states) {
  for (std::size_t i = 0; i < conds.size(); ++i) {
    auto* prev = w.enter(&states[i]);
    bool ok = conds[i](w);
    w.leave(&states[i], prev);
    if (!ok) return false;
  }
  return true;
}
}  // namespace

bool App::allowed(detail::StageData& st, detail::Node& n, std::map<std::string, bool>& set_cache) {
  // A set's conditions are evaluated once per stage run, when its first member comes up.
  for (auto& s : all_sets(st, n)) {
    auto cached = set_cache.find(s);
    if (cached == set_cache.end()) {
      auto& info = st.sets[s];
      cached = set_cache.emplace(s, check(world_, info.conditions, info.condition_states)).first;
    }
    // One refusing set, parents included, blocks the system, and the system's own conditions are
    // then not evaluated.
    if (!cached->second) return false;
  }
  return check(world_, n.conditions, n.condition_states);
}

void App::run_stage(Stage s) {
  auto& st = stage(s);
  if (st.dirty) sort(st);
  // Local to this call, so a stage that runs several times in a frame, as FixedUpdate can,
  // evaluates set conditions afresh each time.
  std::map<std::string, bool> set_cache;
  for (auto* n : st.sorted) {
    if (!allowed(st, *n, set_cache)) continue;
    const auto start = times_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    auto* prev = world_.enter(&n->state);
    n->run(world_);
    world_.leave(&n->state, prev);
    // Applied before the next system's conditions are tested, and counted in this system's
    // measured time.
    world_.apply_commands();
    if (times_) times_->spent[n->label] += std::chrono::steady_clock::now() - start;
  }
}

void App::advance_clocks() {
  auto& mode = world_.res<TimeUpdate>();
  double dt = 0;
  if (mode.mode == TimeUpdate::Mode::Manual) {
    dt = mode.manual_delta;
  } else {
    auto now = std::chrono::steady_clock::now();
    // The first measured frame has no earlier reading, so its delta stays zero.
    if (clock_.started) dt = std::chrono::duration<double>(now - clock_.last).count();
    clock_.last = now;
    clock_.started = true;
  }
  auto& real = world_.res_mut<RealTime>();
  real.delta = dt;
  real.elapsed += dt;
  ++real.frame;

  auto& virt = world_.res_mut<VirtualTime>();
  // The cap applies before the speed factor: a dt of 0.5 with max_delta 0.25 and speed 2 gives
  // 0.5, not 0.25.
  virt.delta = virt.paused ? 0.0 : std::min(dt, virt.max_delta) * virt.relative_speed;
  virt.elapsed += virt.delta;

  auto& fixed = world_.res_mut<FixedTime>();
  // Time left over from earlier frames stays in the overstep, so fixed steps keep pace with
  // virtual time and stop while it is paused.
  fixed.overstep_ns += std::llround(virt.delta * 1e9);
  fixed.steps_this_frame = 0;
}

void App::update() {
  if (!started_) {
    started_ = true;
    run_stage(Stage::PreStartup);
    run_stage(Stage::Startup);
  }
  // Startup stages have already run by now, so they see the clocks before their first advance.
  advance_clocks();
  world_.rotate_messages();
  run_stage(Stage::PreUpdate);
  // The timestep is read each time round, so a change made by a fixed step takes effect
  // on the next one.
  while (world_.res<FixedTime>().overstep_ns >= world_.res<FixedTime>().timestep_ns) {
    auto& fixed = world_.res_mut<FixedTime>();
    // With a 10 ms timestep and 25 ms accumulated, two steps run and 5 ms carries over to the next
    // frame.
    fixed.overstep_ns -= fixed.timestep_ns;
    fixed.elapsed_ns += fixed.timestep_ns;
    ++fixed.steps;
    ++fixed.steps_this_frame;
    run_stage(Stage::FixedUpdate);
  }
  run_stage(Stage::Update);
  run_stage(Stage::PostUpdate);
  run_stage(Stage::Last);
  run_stage(Stage::Render);
  // Checked after Render, so the frame that asks to exit still completes its stages.
  if (!exit_) {
    if (auto* q = world_.messages<AppExit>()) {
      // An error written later in the frame still wins over an earlier success: a run whose
      // last step failed (a replay that could not be saved) must not end as if it went well.
      q->read_from(exit_cursor_, [&](const AppExit& e) {
        // The first nonzero code sticks: messages with codes 0, 3 and 5 leave 3.
        if (!exit_ || (*exit_ == 0 && e.code != 0)) exit_ = e.code;
      });
    }
  }
}

int App::run() {
  while (!exit_) update();
  shutdown();
  return *exit_;
}

}  // namespace engine
