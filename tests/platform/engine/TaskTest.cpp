/*
 * Checks how routines wait for tasks and what ends the wait. A Promise hands out a Task, a routine
 * started on a component awaits it, and client.Step runs the frame in which a completion resumes
 * the routine. Destroying a component stops its member routines and silences listeners tied to it.
 * The last test covers components held once per client, which are looked up through the current
 * client scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/ClientInstance.h"
#include "platform/engine/Engine.h"

using namespace engine;

namespace {

struct Host : Component {};

// A component with a member routine and a counter it bumps.
struct Worker : Component {
  // Has to be set before AwaitPending starts, because the routine reads it when it first runs.
  Task<int> pending;
  // The routine keeps a reference to the counter across frames, so the caller's variable must
  // outlive it.
  Routine Count(int& steps) {
    for (;;) {
      ++steps;
      co_await NextFrame();
    }
  }
  Routine AwaitPending(std::vector<int>& out) {
    auto t = co_await pending;
    out.push_back(t.succeeded() ? t.result() : -1);
  }
};

class TaskTest : public ::testing::Test {
 protected:
  TaskTest() : scope(client) {
    host = &client.scene().CreateGameObject("host")->AddComponent<Host>();
    worker = &client.scene().CreateGameObject("worker")->AddComponent<Worker>();
  }
  void Step() { client.Step(1.0f / 60); }

  // Members are built in this order and destroyed in reverse, so the scope never outlasts the
  // client it refers to.
  Client client{ClientOptions{}};
  CurrentClientScope scope;
  Host* host;
  Worker* worker;
};

TEST_F(TaskTest, AnAwaitingRoutineIsResumedByTheCompletionWithTheResultAndNeverPolled) {
  Promise<std::string> p;
  std::vector<std::string> got;
  // The coroutine reaches its captures through the lambda object, so the lambda is kept in a local
  // and not called as a temporary.
  auto r = [&]() -> Routine {
    auto t = co_await p.task();
    got.push_back(t.result());
  };
  host->StartRoutine(r());
  for (int i = 0; i < 3; ++i) Step();
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(client.scene().routines().waitingCount(), 0u) << "nothing is tested per frame";
  // Completed from the inbox, as a request is: resumed in the routine phase of that frame.
  client.inbox().Enqueue([&] { p.resolve("answer"); });
  Step();
  EXPECT_EQ(got, (std::vector<std::string>{"answer"}));
}

TEST_F(TaskTest, AFailedOrCancelledTaskResumesItsRoutineWithTheError) {
  Promise<int> failing;
  // The promise is a temporary that ends with this statement; the task goes on without it and can
  // still be cancelled.
  Task<int> cancelled = Promise<int>().task();
  std::vector<int> codes;
  // Taken by value, so the routine's own frame holds the task while it is suspended.
  auto r = [&](Task<int> t) -> Routine {
    auto done = co_await t;
    codes.push_back(done.failed() ? done.error().code : 0);
  };
  host->StartRoutine(r(failing.task()));
  host->StartRoutine(r(cancelled));
  cancelled.cancel();
  failing.fail(Error{7, "no"});
  Step();
  // Order of completion, not of starting: the cancelled task ended first although its routine was
  // started second.
  EXPECT_EQ(codes, (std::vector<int>{kTaskCancelled, 7}));
}

TEST_F(TaskTest, AnAlreadyCompletedTaskDoesNotPause) {
  Promise<int> p;
  p.resolve(5);
  int got = 0;
  auto r = [&]() -> Routine { got = (co_await p.task()).result(); };
  host->StartRoutine(r());
  // No Step was needed: StartRoutine runs the body at once, up to its first real pause.
  EXPECT_EQ(got, 5);
}

TEST_F(TaskTest, AMemberRoutineStopsWithItsComponentWhoeverRunsIt) {
  int steps = 0;
  host->StartRoutine(worker->Count(steps));
  Step();
  // One count when the routine was started and one from the single frame.
  EXPECT_EQ(steps, 2);
  client.scene().Destroy(&worker->gameObject());
  Step();  // gone at the end of this frame
  // Read after the destroying frame, so the test does not depend on whether the routine ran once
  // more in it.
  int atDestroy = steps;
  Step();
  Step();
  EXPECT_EQ(steps, atDestroy);
  EXPECT_EQ(host->routineCount(), 0u);
}

TEST_F(TaskTest, AMemberRoutineWaitingOnATaskNeverRunsOnceItsComponentIsGoneAndItsJoinerGoesOn) {
  Promise<int> p;
  worker->pending = p.task();
  std::vector<int> out;
  bool joinerDone = false;
  auto joiner = [&]() -> Routine {
    // The host owns the joiner and the worker owns the routine it waits for. Destroying the worker
    // ends the inner routine, and the joiner continues as if it had finished.
    co_await worker->AwaitPending(out);
    joinerDone = true;
  };
  host->StartRoutine(joiner());
  Step();
  client.scene().Destroy(&worker->gameObject());
  Step();  // gone at the end of this frame; the joiner goes on in the next
  Step();
  EXPECT_TRUE(joinerDone);
  p.resolve(3);
  Step();
  EXPECT_TRUE(out.empty());
}

TEST_F(TaskTest, AListenerOfADestroyedComponentNeverRuns) {
  UiEvent<> click;
  int heard = 0;
  // Passing the worker ties the listener to it; the event itself outlives the worker.
  click.AddListener(*worker, [&] { ++heard; });
  click.Invoke();
  client.scene().Destroy(&worker->gameObject());
  Step();
  click.Invoke();
  EXPECT_EQ(heard, 1);
}

struct Service : Component {
  void Awake() override { ClaimClientInstance(*this); }
};

TEST_F(TaskTest, OneClientInstanceClaimedOnceAndKeptAcrossSceneLoads) {
  auto* first = &client.scene().CreateGameObject("a")->AddComponent<Service>();
  auto* second = &client.scene().CreateGameObject("b")->AddComponent<Service>();
  EXPECT_EQ(ClientInstance<Service>(), first);
  EXPECT_TRUE(first->gameObject().persistent());
  // A Ref turns false once its object is destroyed, where the raw pointer would dangle.
  Ref<GameObject> secondObject(&second->gameObject());
  Step();
  EXPECT_FALSE(secondObject) << "a second copy destroys itself";
  Client other{ClientOptions{}};
  CurrentClientScope s(other);
  // Instances belong to a client, so the new current client has none although the first one does.
  EXPECT_EQ(ClientInstance<Service>(), nullptr);
  Service* made = ClientInstanceOrCreate<Service>("Service");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->gameObject().name(), "Service");
  EXPECT_EQ(ClientInstanceOrCreate<Service>("Service"), made);
}

}  // namespace
