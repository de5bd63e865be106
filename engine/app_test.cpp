/*
 * Exercises App's schedule, run conditions, messages, deferred commands, clocks and exit codes by
 * running a few frames and comparing what the systems left behind. Systems made by note append
 * their name to a Log resource, so the order of its lines is the order in which they ran. Other
 * tests let systems capture local vectors and counters by reference, so those locals must live
 * through the updates. Tests that count fixed steps set a manual frame length, which keeps the
 * counts independent of the machine's speed.
 */
#include "engine/app.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using engine::App;
using engine::Stage;
using engine::World;

struct Log {
  std::vector<std::string> lines;
};

// Has to be called before the first update of an app that uses note, because those systems look
// Log up in the world when they run.
App& with_log(App& app) {
  app.insert_resource(Log{});
  return app;
}

// The name is captured by copy, since the returned system is stored in the app and runs long after
// the argument is gone.
engine::System note(std::string what) {
  return [what](World& w) { w.res_mut<Log>().lines.push_back(what); };
}

// A named function rather than a lambda, so that its address can act as its label in the "function
// label" case.
void first_fn(World& w) { w.res_mut<Log>().lines.push_back("fn"); }

TEST(Schedule, StagesRunInOrderAndStartUpOnlyOnce) {
  App app;
  with_log(app);
  // A frame of 1/60 s against a fixed rate of 60 owes exactly one step, so "fixed" appears once in
  // each frame's share of the log.
  app.insert_resource(engine::TimeUpdate::manual(1.0 / 60.0));
  app.world().res_mut<engine::FixedTime>().set_rate(60);
  // Registered in reverse so that only the stage decides the order.
  app.add_system(Stage::Render, "render", note("render"));
  app.add_system(Stage::Last, "last", note("last"));
  app.add_system(Stage::PostUpdate, "post", note("post"));
  app.add_system(Stage::Update, "update", note("update"));
  app.add_system(Stage::FixedUpdate, "fixed", note("fixed"));
  app.add_system(Stage::PreUpdate, "pre", note("pre"));
  app.add_system(Stage::Startup, "startup", note("startup"));
  app.add_system(Stage::PreStartup, "prestartup", note("prestartup"));
  app.update();
  app.update();
  // Two frames give 14 lines: the two start-up stages once, then twice the six stages from "pre"
  // to "render".
  std::vector<std::string> want{"prestartup", "startup", "pre",   "fixed",  "update", "post", "last",
                                "render",     "pre",     "fixed", "update", "post",   "last", "render"};
  EXPECT_EQ(app.world().res<Log>().lines, want);
}

TEST(Schedule, OrderWithinStage) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the setup lambdas capture nothing; they receive
    // the app they fill.
    void (*setup)(App&);
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"registration order",
       [](App& a) {
         a.add_system(Stage::Update, "a", note("a"));
         a.add_system(Stage::Update, "b", note("b"));
         a.add_system(Stage::Update, "c", note("c"));
       },
       {"a", "b", "c"}},
      {"after moves a system later",
       [](App& a) {
         // "c" is not registered yet at this point. Edges are kept as names and resolved when the
         // stage is sorted, so the order of registration does not limit them.
         a.add_system(Stage::Update, "a", note("a")).after("c");
         a.add_system(Stage::Update, "b", note("b"));
         a.add_system(Stage::Update, "c", note("c"));
       },
       {"b", "c", "a"}},
      {"before moves a system earlier",
       [](App& a) {
         a.add_system(Stage::Update, "a", note("a"));
         a.add_system(Stage::Update, "b", note("b"));
         // The edge only holds "a" back. "b" is then the earliest registered system free to run,
         // followed by "c", which releases "a": b, c, a.
         a.add_system(Stage::Update, "c", note("c")).before("a");
       },
       {"b", "c", "a"}},
      {"chain",
       [](App& a) {
         // "x" is registered first but hangs on the chain's last link, so it also waits for "m1"
         // and "m2", which "m3" follows.
         a.add_system(Stage::Update, "x", note("x")).after("m3");
         a.add_chain(Stage::Update, {{"m1", note("m1")}, {"m2", note("m2")}, {"m3", note("m3")}});
       },
       {"m1", "m2", "m3", "x"}},
      {"set ordering applies to members",
       [](App& a) {
         // The set is ordered before it has members. Both members inherit the edge to "z" and keep
         // their registration order between themselves.
         a.configure_set(Stage::Update, "late").after("z");
         a.add_system(Stage::Update, "s1", note("s1")).in_set("late");
         a.add_system(Stage::Update, "s2", note("s2")).in_set("late");
         a.add_system(Stage::Update, "z", note("z"));
       },
       {"z", "s1", "s2"}},
      {"ordering against a set",
       [](App& a) {
         a.add_system(Stage::Update, "after_set", note("after_set")).after("group");
         a.add_system(Stage::Update, "g1", note("g1")).in_set("group");
         a.add_system(Stage::Update, "g2", note("g2")).in_set("group");
       },
       {"g1", "g2", "after_set"}},
      {"nested set",
       [](App& a) {
         // The edge to "tail" sits on "outer" only, so "i" gets it through two levels of
         // membership: "i" in "inner", "inner" in "outer".
         a.configure_set(Stage::Update, "inner").in_set("outer");
         a.configure_set(Stage::Update, "outer").after("tail");
         a.add_system(Stage::Update, "i", note("i")).in_set("inner");
         a.add_system(Stage::Update, "tail", note("tail"));
       },
       {"tail", "i"}},
      {"function label",
       [](App& a) {
         a.add_system(Stage::Update, "late", note("late")).after(&first_fn);
         a.add_system(Stage::Update, &first_fn);
       },
       {"fn", "late"}},
      {"unknown label orders nothing",
       [](App& a) {
         // An edge to a label that no system or set carries is dropped rather than reported, so a
         // misspelt name shows up only as a missing order.
         a.add_system(Stage::Update, "a", note("a")).after("nobody");
         a.add_system(Stage::Update, "b", note("b"));
       },
       {"a", "b"}},
  };
  for (const auto& c : cases) {
    // A new app for each case, so neither systems nor log lines carry over to the next one.
    App app;
    with_log(app);
    c.setup(app);
    app.update();
    EXPECT_EQ(app.world().res<Log>().lines, c.want) << c.name;
  }
}

TEST(Schedule, CycleIsReported) {
  App app;
  with_log(app);
  app.add_system(Stage::Update, "a", note("a")).after("b");
  app.add_system(Stage::Update, "b", note("b")).after("a");
  // Both registrations succeed; the cycle surfaces when the first frame has to sort the stage.
  EXPECT_THROW(app.update(), std::logic_error);
}

void plugin_once(App& app) { app.init_resource(Log{}); }

TEST(Schedule, SetupFunctionRegisteredTwiceIsAnError) {
  App app;
  app.add_plugin(&plugin_once);
  // Plugins are recognised by function address, so the second registration is refused although the
  // setup itself could run twice without harm.
  EXPECT_THROW(app.add_plugin(&plugin_once), std::logic_error);
}

struct Flag {
  bool on = false;
};
struct Counter {
  int value = 0;
};

TEST(Schedule, RunConditions) {
  App app;
  with_log(app);
  app.insert_resource(Flag{});
  app.add_system(Stage::Update, "gated", note("gated")).run_if([](World& w) { return w.res<Flag>().on; });
  app.add_system(Stage::Update, "negated", note("negated")).run_if(engine::not_([](World& w) {
    return w.res<Flag>().on;
  }));
  app.add_system(Stage::Update, "needs_counter", note("needs_counter")).run_if(engine::resource_exists<Counter>());
  // The condition belongs to the set, yet it decides whether "member" runs, which has no condition
  // of its own.
  app.configure_set(Stage::Update, "group").run_if([](World& w) { return w.res<Flag>().on; });
  app.add_system(Stage::Update, "member", note("member")).in_set("group");
  app.update();
  // With the flag off and no Counter in the world, only the negated condition lets its system run.
  EXPECT_EQ(app.world().res<Log>().lines, (std::vector<std::string>{"negated"}));
  app.world().res_mut<Log>().lines.clear();
  app.world().res_mut<Flag>().on = true;
  app.world().insert_resource(Counter{});
  app.update();
  // Turning the flag on flips the first two systems and opens the set, while the new Counter
  // satisfies resource_exists.
  EXPECT_EQ(app.world().res<Log>().lines, (std::vector<std::string>{"gated", "needs_counter", "member"}));
}

// Only what ran after the timing was asked for is listed.
TEST(Schedule, SystemTimesListTheSystemsThatRan) {
  App app;
  with_log(app);
  app.insert_resource(Flag{});
  engine::SystemTimes times;
  app.add_system(Stage::Update, "spawner", [](World& w) {
    auto cmd = w.commands();
    cmd.spawn(Counter{});
  });
  app.add_system(Stage::Update, "gated", note("gated")).run_if([](World& w) { return w.res<Flag>().on; });
  app.update();
  EXPECT_TRUE(times.spent.empty()) << "nothing is timed before it is asked for";
  // The app keeps this pointer and adds to the map in later frames, so times must stay alive for
  // as long as the app updates.
  app.time_systems(&times);
  app.update();
  app.update();
  EXPECT_TRUE(times.spent.contains("spawner"));
  // The flag stays off throughout, and a system held back by its condition gets no entry at all,
  // not even one of zero.
  EXPECT_FALSE(times.spent.contains("gated"));
}

TEST(Schedule, ChangeDetectionIsPerSystem) {
  App app;
  app.insert_resource(Counter{});
  std::vector<int> seen_early, seen_late;
  bool write = false;
  // The writer runs between two watchers: the late one sees the change in the same
  // frame, the early one in the next frame, and each sees it exactly once.
  app.add_system(Stage::Update, "early", [&](World& w) { seen_early.push_back(w.is_changed<Counter>()); });
  app.add_system(Stage::Update, "writer", [&](World& w) {
    // res_mut is called only while write is set, which confines the change to the third frame.
    if (write) w.res_mut<Counter>().value++;
  });
  // Reading through res must not count as a change; if it did, "late" would report one in every
  // frame.
  app.add_system(Stage::Update, "reader_only", [&](World& w) { (void)w.res<Counter>().value; });
  app.add_system(Stage::Update, "late", [&](World& w) { seen_late.push_back(w.is_changed<Counter>()); });
  app.update();  // inserted before the first run: both see it once
  app.update();
  write = true;
  app.update();
  write = false;
  app.update();
  app.update();
  // Frame 1 reports the insertion. The write of frame 3 comes after "early" has run, so it is
  // reported in frame 4.
  EXPECT_EQ(seen_early, (std::vector<int>{1, 0, 0, 1, 0}));
  EXPECT_EQ(seen_late, (std::vector<int>{1, 0, 1, 0, 0}));
}

TEST(Schedule, ResourceChangedCondition) {
  App app;
  with_log(app);
  app.insert_resource(Counter{});
  app.add_system(Stage::Update, "watch", note("watch")).run_if(engine::resource_changed<Counter>());
  app.update();
  app.update();
  app.world().res_mut<Counter>().value = 3;
  app.update();
  app.update();
  app.world().insert_resource(Counter{7});  // replacing counts as a change
  app.update();
  // Five updates, three runs: after the insertion, after the write of 3 and after the replacement.
  // The second and fourth frames find nothing new.
  EXPECT_EQ(app.world().res<Log>().lines.size(), 3u);
}

struct Ping {
  int n;
};

TEST(Messages, EachReaderSeesEachMessageOnce) {
  App app;
  app.insert_resource(engine::TimeUpdate::manual(0));
  // One step lasts 1/50 s, so a frame of dt / 50 s owes dt steps.
  app.world().res_mut<engine::FixedTime>().set_rate(50);
  app.add_message<Ping>();
  int next = 0;
  std::vector<int> update_a, update_b, next_frame_pre;
  // A reader earlier in the frame than the writer sees the message one frame later.
  app.add_system(Stage::PreUpdate, "pre", [&](World& w) {
    for (auto& p : w.reader<Ping>().read()) next_frame_pre.push_back(p.n);
  });
  // Writes once per fixed step, so the four frames write 0, then nothing, then 1 and 2, then 3.
  app.add_system(Stage::FixedUpdate, "write", [&](World& w) { w.write(Ping{next++}); });
  app.add_system(Stage::Update, "a", [&](World& w) {
    for (auto& p : w.reader<Ping>().read()) update_a.push_back(p.n);
  });
  app.add_system(Stage::Update, "b", [&](World& w) {
    for (auto& p : w.reader<Ping>().read()) update_b.push_back(p.n);
  });
  // Frames owing 1, 0, 2 and 1 steps.
  for (double dt : {1.0, 0.0, 2.0, 1.0}) {
    app.world().res_mut<engine::TimeUpdate>().manual_delta = dt / 50.0;
    app.update();
  }
  EXPECT_EQ(update_a, (std::vector<int>{0, 1, 2, 3}));
  // Equal lists show that reading does not consume: "a" runs first and still leaves each message
  // for "b".
  EXPECT_EQ(update_b, update_a);
  // Message 3 is written in the last frame, after "pre" has run, and no further frame delivers it.
  EXPECT_EQ(next_frame_pre, (std::vector<int>{0, 1, 2}));
}

TEST(Messages, FrameWithoutWriteBringsNothingNew) {
  App app;
  app.add_message<Ping>();
  bool write = true;
  std::vector<std::size_t> counts;
  app.add_system(Stage::Update, "w", [&](World& w) {
    if (write) w.write(Ping{1});
  });
  // The size counts what is new to this system, whose read position carries over between frames: 1
  // after the write, then 0 twice.
  app.add_system(Stage::Last, "r", [&](World& w) { counts.push_back(w.reader<Ping>().read().size()); });
  app.update();
  write = false;
  app.update();
  app.update();
  EXPECT_EQ(counts, (std::vector<std::size_t>{1, 0, 0}));
}

TEST(Messages, UnreadMessagesExpireAfterTwoFrames) {
  engine::Messages<Ping> q;
  std::uint64_t cursor = 0;
  q.write({1});
  q.rotate();
  q.rotate();
  int seen = 0;
  // The cursor has not moved since the start, so seeing nothing means the message was dropped, not
  // that it had been read.
  q.read_from(cursor, [&](const Ping&) { ++seen; });
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(q.size(), 0u);
}

struct Tag {};

TEST(Commands, AppliedBetweenSystems) {
  App app;
  std::vector<std::size_t> seen;
  app.add_system(Stage::Update, "spawner", [&](World& w) {
    // spawn hands back the entity at once, while the Tag itself waits until the commands are
    // applied after this system.
    auto e = w.commands().spawn(Tag{});
    // Not there yet inside the system that queued it.
    seen.push_back(w.has<Tag>(e) ? 1 : 0);
    w.commands().insert_resource(Counter{5});
  });
  app.add_system(Stage::Update, "next", [&](World& w) {
    std::size_t n = 0;
    for (auto&& row : w.query<Tag>()) {
      (void)row;
      ++n;
    }
    seen.push_back(n);
    seen.push_back(static_cast<std::size_t>(w.res<Counter>().value));
  });
  app.update();
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 5}));
}

TEST(Clocks, FixedStepsOwedAndOverstep) {
  struct Case {
    double step_hz;
    std::vector<double> frames;  // frame lengths in seconds
    std::vector<std::uint32_t> steps;
    double final_fraction;
  };
  // Worked example at 50 Hz, where a step is 0.02 s: a frame of 0.07 s owes 3 steps and leaves
  // 0.01 s, half a step. The stall of 1 s yields 12 steps and a half, which is 0.25 s of virtual
  // time.
  const Case cases[] = {
      {60, {1.0 / 60, 1.0 / 60, 1.0 / 60}, {1, 1, 1}, 0.0},
      {50, {0.01, 0.01, 0.005}, {0, 1, 0}, 0.25},
      {50, {0.07}, {3}, 0.5},
      {30, {1.0 / 60, 1.0 / 60}, {0, 1}, 0.0},
      // A stall longer than the virtual clock's cap owes only the cap's worth.
      {50, {1.0}, {12}, 0.5},
  };
  for (const auto& c : cases) {
    App app;
    app.world().res_mut<engine::FixedTime>().set_rate(c.step_hz);
    app.insert_resource(engine::TimeUpdate::manual(0));
    std::uint32_t ran = 0;
    app.add_system(Stage::FixedUpdate, "count", [&](World&) { ++ran; });
    std::vector<std::uint32_t> got;
    for (double dt : c.frames) {
      app.world().res_mut<engine::TimeUpdate>().manual_delta = dt;
      // Reset before each frame, so that got holds steps per frame and not a running total.
      ran = 0;
      app.update();
      got.push_back(ran);
      EXPECT_EQ(app.world().res<engine::FixedTime>().steps_this_frame, ran);
    }
    EXPECT_EQ(got, c.steps) << c.step_hz;
    EXPECT_NEAR(app.world().res<engine::FixedTime>().overstep_fraction(), c.final_fraction, 1e-6);
  }
}

TEST(Clocks, VirtualClockPausesAndScales) {
  App app;
  app.insert_resource(engine::TimeUpdate::manual(0.1));
  app.world().res_mut<engine::FixedTime>().set_rate(10);
  std::uint32_t fixed = 0;
  app.add_system(Stage::FixedUpdate, "count", [&](World&) { ++fixed; });
  app.update();
  app.world().res_mut<engine::VirtualTime>().pause();
  app.update();
  app.world().res_mut<engine::VirtualTime>().unpause();
  app.world().res_mut<engine::VirtualTime>().relative_speed = 2.0;
  app.update();
  const auto& w = app.world();
  EXPECT_NEAR(w.res<engine::RealTime>().elapsed, 0.3, 1e-9);
  EXPECT_NEAR(w.res<engine::VirtualTime>().elapsed, 0.3, 1e-9);  // 0.1 + 0 + 0.2
  // At 10 steps a second the frames owe 1, 0 and 2 steps: normal speed, paused, then double speed.
  EXPECT_EQ(fixed, 3u);
}

TEST(Exit, LoopEndsAfterTheFrameOfTheFirstRequest) {
  App app;
  int frames = 0;
  std::vector<int> last_stage_saw;
  app.add_system(Stage::Update, "asker", [&](World& w) {
    ++frames;
    if (frames == 3) {
      // The error comes first and the later success must not replace it, so run returns 7.
      w.write(engine::AppExit::error(7));
      w.write(engine::AppExit::success());
    }
  });
  app.add_system(Stage::Last, "watcher", [&](World& w) {
    for (auto& e : w.reader<engine::AppExit>().read()) last_stage_saw.push_back(e.code);
  });
  EXPECT_EQ(app.run(), 7);
  EXPECT_EQ(frames, 3);
  // The request does not cut the frame short: the Last stage still runs and reads both messages in
  // the order written.
  EXPECT_EQ(last_stage_saw, (std::vector<int>{7, 0}));
}

TEST(Exit, AnErrorLaterInTheFrameWinsOverASuccess) {
  App app;
  app.add_system(Stage::Last, "orderly", [](World& w) { w.write(engine::AppExit::success()); });
  app.add_system(Stage::Last, "failing", [](World& w) {
    // Code 3 displaces the success written by "orderly", but 4 does not displace 3, because the
    // first error of the frame stands.
    w.write(engine::AppExit::error(3));
    w.write(engine::AppExit::error(4));
  });
  EXPECT_EQ(app.run(), 3);
}

TEST(Exit, ErrorCodesStayErrors) {
  EXPECT_EQ(engine::AppExit::error(1).code, 1);
  EXPECT_EQ(engine::AppExit::error(255).code, 255);
  EXPECT_EQ(engine::AppExit::error(0).code, 1);
  // Cast straight to eight bits, 256 would become 0 and read as success.
  EXPECT_EQ(engine::AppExit::error(256).code, 1);
}

}  // namespace
