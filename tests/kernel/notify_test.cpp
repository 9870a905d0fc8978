#include "kernel/notify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/failing_allocator.h"

namespace {

// A listener: logs "<name>:<event>" for a notification and "<name>:release" for a release.
struct Listener {
    const char* name;
    void (*action)(Listener*) = nullptr;  // run on a notification
    ListenerNode* node = nullptr;         // its node
    ListenerNode* other = nullptr;        // a node the action works on
    ListenerList* list = nullptr;         // the list it listens to
};

std::vector<std::string> heard;

void listen(void* subject, void* user, int event) {
    auto* l = static_cast<Listener*>(user);
    if (!subject) {
        heard.push_back(std::string(l->name) + ":release");
        return;
    }
    heard.push_back(std::string(l->name) + ":" + std::to_string(event));
    if (l->action) l->action(l);
}

int subject = 0;

class ListenerLists : public testing::Test {
  protected:
    void SetUp() override { heard.clear(); }
    void TearDown() override {
        NotifyReleaseAll(&list);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(fake.liveBlocks(), 0u);
    }
    ListenerNode* add(Listener* l) {
        l->node = NotifyAdd(&list, l, listen);
        l->list = &list;
        return l->node;
    }
    FailingAllocator fake;
    RawAllocatorGuard guard{fake.Record()};
    ListenerList list = nullptr;
    Listener a{"a"}, b{"b"}, c{"c"};  // outlive the list: TearDown releases them
};

TEST_F(ListenerLists, NewestIsNotifiedFirst) {
    add(&a);
    add(&b);
    add(&c);
    NotifyAll(&list, &subject, 7);
    EXPECT_EQ(heard, (std::vector<std::string>{"c:7", "b:7", "a:7"}));
}

TEST_F(ListenerLists, RetiringAnotherDuringAWalk) {
    add(&a);
    add(&b);
    add(&c);
    c.other = a.node;
    c.action = [](Listener* l) { NotifyRemove(l->other); };
    b.action = [](Listener* l) { NotifyRemove(l->node); };  // itself
    NotifyAll(&list, &subject, 1);
    EXPECT_EQ(heard, (std::vector<std::string>{"c:1", "a:release", "b:1", "b:release"}));
    EXPECT_EQ(fake.liveBlocks(), 1u);  // both retired nodes freed after the walk
    EXPECT_EQ(list, c.node);
    EXPECT_EQ(list->next, nullptr);
}

TEST_F(ListenerLists, ReleaseAllSkipsARetiredUnpurgedNode) {
    add(&a);
    add(&b);
    NotifyRemove(a.node);
    NotifyReleaseAll(&list);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:release", "b:release"}));
    EXPECT_EQ(list, nullptr);
}

TEST_F(ListenerLists, RemovingTwiceReleasesOnce) {
    add(&a);
    NotifyRemove(a.node);
    NotifyRemove(a.node);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:release"}));
    NotifyPurge(&list);
    EXPECT_EQ(list, nullptr);
}

TEST_F(ListenerLists, PurgeAndReleaseAllDuringAWalkOfTheSameList) {
    add(&a);
    add(&b);
    add(&c);
    c.other = b.node;
    c.action = [](Listener* l) {
        NotifyRemove(l->other);
        NotifyPurge(l->list);  // must not free b while the walk stands on c
    };
    NotifyAll(&list, &subject, 2);
    EXPECT_EQ(heard, (std::vector<std::string>{"c:2", "b:release", "a:2"}));
    EXPECT_EQ(fake.liveBlocks(), 2u);

    heard.clear();
    c.action = [](Listener* l) { NotifyReleaseAll(l->list); };
    NotifyAll(&list, &subject, 3);
    // Released and flagged at once, so a is released instead of notified; freed after the walk.
    EXPECT_EQ(heard, (std::vector<std::string>{"c:3", "c:release", "a:release"}));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(fake.liveBlocks(), 0u);
}

TEST_F(ListenerLists, AddUnderAnInjectedFailureAddsNothing) {
    add(&a);
    fake.FailAlways();
    EXPECT_EQ(add(&b), nullptr);
    fake.SucceedAlways();
    EXPECT_EQ(list, a.node);
    EXPECT_EQ(list->next, nullptr);
    NotifyAll(&list, &subject, 4);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:4"}));
}

}  // namespace
