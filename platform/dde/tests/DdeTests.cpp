/*
 * Exercises the DDE layer from three sides. The fixture tests drive a client against the Python
 * server and check the outcome through the server's own command pipe, so a poke is confirmed by
 * what arrived and not by what the client believes. The plain tests put server and client in one
 * process, or check the socket folder, format names and error texts. The last one runs the
 * automation calls against the same Python server. Notifications arrive through message dispatch,
 * so tests pump before they expect one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/rtl/RtlString.h"

#include "DdeTestServer.h"
#include "platform/dde/Automation.h"
#include "platform/dde/DDE.h"

namespace {

const UINT XlTable = RegisterClipboardFormat("XlTable");

// Member order matters: Server sets the runtime folder before Client exists, and Client is
// destroyed first. The destructor resets the clock because tests install lambdas that refer to
// their own locals, which are gone by then, while Client is still to be torn down.
struct DdeWithServer : ::testing::Test {
  TDdeTestServer Server;
  TDdeClient Client;
  ~DdeWithServer() override { SetDdeClock({}); }
  // The terminating NUL is counted in the size, so "x" is sent as 2 bytes.
  void PokeText(const std::string& item, const std::string& text) {
    std::string b = text;
    b.push_back('\0');
    Client.Poke(item, b.data(), uint32_t(b.size()), CF_TEXT);
  }
  // The grid is a list of [row, column, text] entries. A missing entry gives "", so a deleted cell
  // and an empty one look the same to the caller.
  std::string Cell(const std::string& topic, int r, int c) {
    auto g = Server.Grid(topic)->O("grid");
    for (int i = 0; i < g->AsArray()->Length(); ++i) {
      auto& e = g->AsArray()->GetO(i);
      if (e->AsArray()->GetI(0) == r && e->AsArray()->GetI(1) == c) return e->AsArray()->GetS(2);
    }
    return "";
  }
};

} // namespace

TEST_F(DdeWithServer, ConnectsWithAnEmptyTopicOrToAnyServer) {
  Client.Connect("QBSink", "");
  EXPECT_TRUE(Client.Active());
  PokeText("R1C1", "x");
  EXPECT_EQ(Cell("Sheet1", 1, 1), "x"); // the generic service's first topic
  Client.Disconnect();
  Client.Connect("", "");
  EXPECT_TRUE(Client.Active());
  Client.Disconnect();
  EXPECT_THROW(Client.Connect("NoSuchService", "T"), EDdeError);
  EXPECT_FALSE(Client.Active());
}

// The fake clock counts its own reads. Zero reads after the poke show that the client did not
// enter a timed wait, while the cell check shows that the data was still delivered.
TEST_F(DdeWithServer, PokeWithTimeoutZeroDoesNotWait) {
  Server.Command(R"({"cmd":"ackdelay","ms":-1})");
  Client.Connect("QBSink", "T");
  Client.Timeout = 0;
  uint64_t calls = 0;
  SetDdeClock([&] { return ++calls * 1000; });
  PokeText("R1C1", "a");
  EXPECT_EQ(calls, 0u); // returned before any wait
  EXPECT_EQ(Cell("T", 1, 1), "a");
}

// Each clock read advances 100 ms, so no real time has to pass. The first read gives 1000100 and
// puts the deadline at 1000400; the upper bound of 1000700 leaves room for three more reads after
// it.
TEST_F(DdeWithServer, NeverAcknowledgedPokeTimesOutOnTheLayersClock) {
  Server.Command(R"({"cmd":"ackdelay","ms":-1})");
  Client.Connect("QBSink", "T");
  Client.Timeout = 300;
  uint64_t now = 1000000;
  SetDdeClock([&] { return now += 100; });
  try {
    PokeText("R1C1", "a");
    FAIL() << "no time-out";
  } catch (const EDdeError& e) {
    EXPECT_EQ(e.Code, 0x4002);
    EXPECT_EQ(e.Message, "DDE Server transaction timeout ($04002)");
  }
  EXPECT_GE(now, 1000000u + 100 + 300); // the deadline had passed on the fake clock
  EXPECT_LE(now, 1000000u + 100 + 600);
}

TEST_F(DdeWithServer, DisconnectRaisesOnDisconnectedOnceAndOnlyWhenConnected) {
  int calls = 0;
  Client.OnDisconnected = [&](TDdeClient*) { ++calls; };
  Client.Disconnect();
  EXPECT_EQ(calls, 0);
  Client.Connect("QBSink", "T");
  Client.Disconnect();
  EXPECT_EQ(calls, 1);
  Client.Disconnect();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(Client.Active());
}

TEST_F(DdeWithServer, ARestartBetweenTransactionsIsSurvivedAndADeadServerReported) {
  int calls = 0;
  Client.OnDisconnected = [&](TDdeClient*) { ++calls; };
  Client.Connect("QBSink", "T");
  PokeText("R1C1", "before");
  Server.Command(R"({"cmd":"restart","ms":0})");
  // No pump or explicit connect comes between the restart and this poke, so the poke itself has to
  // find the old conversation gone and replace it. The zero count below shows that the handler is
  // not told of a reconnect that worked.
  PokeText("R2C1", "after"); // the layer reconnects the conversation
  EXPECT_EQ(Cell("T", 2, 1), "after");
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(Client.Active());

  Server.Stop();
  try {
    PokeText("R3C1", "lost");
    FAIL() << "a poke to a dead server succeeded";
  } catch (const EDdeError& e) {
    // The code is DMLERR_NO_CONV_ESTABLISHED: reconnecting failed too, so this is not reported as
    // a time-out.
    EXPECT_EQ(e.Code, 0x400A);
  }
  EXPECT_TRUE(DdePumpUntil([&] { return calls == 1; }));
  EXPECT_FALSE(Client.Active());
  // The condition is never true, so this pumps for the full 50 ms to give a second, unwanted
  // notification the chance to arrive.
  DdePumpUntil([] { return false; }, 50);
  EXPECT_EQ(calls, 1);
}

TEST_F(DdeWithServer, RequestReadsTheTextWithoutItsNul) {
  Server.Command(R"({"cmd":"reply","item":"three","text":"abc"})");
  Client.Connect("QBSink", "T");
  EXPECT_EQ(Client.Request("three"), "abc");
  EXPECT_THROW(Client.Request("unknown item"), EDdeError);
}

TEST_F(DdeWithServer, ExecuteCommandsChangeTheServersRows) {
  Client.Connect("QBSink", "T");
  PokeText("R1C1", "one");
  PokeText("R2C1", "two");
  // Inserting at row 1 moves "one" to row 2 and "two" to row 3. Deleting row 2 then removes "one"
  // and brings "two" up, which is why the same cell is read each time.
  Client.Execute("InsertRow(1)");
  EXPECT_EQ(Cell("T", 2, 1), "one");
  Client.Execute("DeleteRow(2)");
  EXPECT_EQ(Cell("T", 2, 1), "two");
  Client.Execute("DeleteAll");
  EXPECT_EQ(Cell("T", 2, 1), "");
  // a command the server refuses is an error, not a silent success
  try {
    Client.Execute("Nonsense");
    FAIL();
  } catch (const EDdeError& e) {
    EXPECT_EQ(e.Code, 0x4009);
  }
}

TEST_F(DdeWithServer, AdviseLoopsDeliverData) {
  Client.Connect("QBSink", "T");
  std::string got;
  Client.OnDataReceived = [&](TDdeClient*, TDdeLink* l, const std::string& text) {
    got = l->Item() + "=" + text;
  };
  Client.Subscribe("R1C1");
  // The server reports the changed cell to the subscriber, here the same client that poked it. The
  // item name in the result proves that the data came through the right link.
  PokeText("R1C1", "tick");
  EXPECT_TRUE(DdePumpUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got, "R1C1=tick");
}

// The message is posted before the poke, so it is already queued throughout the 300 ms wait for
// the acknowledgement. It must still be undelivered afterwards and arrive with the first ordinary
// pump; otherwise a poke could re-enter unrelated window code.
TEST_F(DdeWithServer, TheNestedWaitDispatchesNoOtherWindowsMessages) {
  Server.Command(R"({"cmd":"ackdelay","ms":300})");
  Client.Connect("QBSink", "T");
  bool other = false;
  HWND wnd = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_USER) other = true;
  });
  PostMessage(wnd, WM_USER, 0, 0);
  PokeText("R1C1", "a");
  EXPECT_FALSE(other);
  EXPECT_TRUE(DdePumpUntil([&] { return other; }));
  DeallocateHWnd(wnd);
}

// Both ends share one thread, so a request can be answered only if the client's wait also
// dispatches the server's traffic.
TEST(Dde, ServerAndClientInOneProcess) {
  char tmpl[] = "/tmp/ddeselfXXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  setenv("XDG_RUNTIME_DIR", tmpl, 1);
  {
    // Held by pointer so that the server can be destroyed halfway through, while client a is still
    // connected.
    auto owned = std::make_unique<TDdeServer>();
    TDdeServer& server = *owned;
    server.Service = "QBSelf";
    TDdeTopic* t1 = server.AddTopic("Quotes");
    server.AddTopic("Trades");
    std::string dismissed;
    t1->OnConnect = [](TDdeTopic*, const std::string& item, bool& allow) { allow = item != "refused"; };
    t1->OnDismiss = [&](TDdeTopic*, const std::string& item) { dismissed = item; };
    std::string value = "";
    t1->OnRequest = [&](TDdeTopic*, const std::string& item, bool& valid, std::string& reply) {
      valid = item != "invalid";
      reply = value;
    };
    server.SetActive(true);
    ASSERT_TRUE(server.Active());

    TDdeClient a, b;
    a.Connect("qbself", ""); // the wildcard list offers Quotes first
    b.Connect("QBSelf", "quotes");
    ASSERT_EQ(t1->Conversations().size(), 2u);
    EXPECT_EQ(a.Request("price"), " "); // an empty reply is one blank
    value = "10.5";
    EXPECT_EQ(b.Request("price"), "10.5");
    EXPECT_THROW(a.Request("invalid"), EDdeError);

    std::string seen;
    a.OnDataReceived = [&](TDdeClient*, TDdeLink*, const std::string& text) { seen = text; };
    a.Subscribe("price");
    // The different case is deliberate: both subscriptions must count under one item, giving 2 for
    // "price".
    b.Subscribe("PRICE");
    ASSERT_TRUE(DdePumpUntil([&] { return t1->AdviceCount("price") == 2; }));
    EXPECT_EQ(t1->Conversations()[0]->AdviceCount("price") + t1->Conversations()[1]->AdviceCount("price"), 2);
    value = "11";
    t1->Update("price");
    ASSERT_TRUE(DdePumpUntil([&] { return seen == "11"; }));
    b.Disconnect();
    // Ending b's conversation must also drop its advise loop, taking the count from 2 to 1 and
    // raising OnDismiss. The comparison below ignores case because b subscribed as "PRICE".
    ASSERT_TRUE(DdePumpUntil([&] { return t1->AdviceCount("price") == 1; }));
    EXPECT_TRUE(AnsiSameText(dismissed, "price")); // names compare without regard to case

    EXPECT_THROW(TDdeClient().Connect("QBSelf", "NoTopic"), EDdeError);
    int gone = 0;
    a.OnDisconnected = [&](TDdeClient*) { ++gone; };
    server.SetActive(false); // the name goes; conversations stay
    EXPECT_THROW(TDdeClient().Connect("QBSelf", "Quotes"), EDdeError);
    EXPECT_TRUE(a.Active());
    owned.reset(); // its topics end their conversations; reconnecting fails
    ASSERT_TRUE(DdePumpUntil([&] { return gone == 1; }));
    EXPECT_FALSE(a.Active());
  }
  // Comes after the inner block, when the server and both clients have been destroyed.
  TDdeManager::Free();
  std::system((std::string("rm -rf ") + tmpl).c_str());
}

TEST(Dde, AFrameOverTheCapEndsTheConversation) {
  char tmpl[] = "/tmp/ddecapXXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  setenv("XDG_RUNTIME_DIR", tmpl, 1);
  {
    TDdeServer server;
    server.Service = "QBCap";
    server.AddTopic("T")->OnConnect = [](TDdeTopic*, const std::string&, bool& allow) { allow = true; };
    server.SetActive(true);
    TDdeClient c;
    c.Connect("QBCap", "T");
    // Lowered after connecting, so the handshake runs under the normal limit. The 1000 byte poke
    // then exceeds 256 bytes on the receiving side, and the client sees the ended conversation as
    // an exception. The cap belongs to no instance, so the default of 256 MiB is put back for
    // later tests.
    DdeSetMaxFrameSize(256);
    std::string big(1000, 'x');
    EXPECT_THROW(c.Poke("R1C1", big.data(), uint32_t(big.size()), CF_TEXT), EDdeError);
    DdeSetMaxFrameSize(size_t(256) << 20);
  }
  TDdeManager::Free();
  std::system((std::string("rm -rf ") + tmpl).c_str());
}

TEST(Dde, TheSocketFolderMustBePrivate) {
  char tmpl[] = "/tmp/ddepermXXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  setenv("XDG_RUNTIME_DIR", tmpl, 1);
  std::string folder = std::string(tmpl) + "/quellbar-dde";
  EXPECT_EQ(DdeSocketFolder(), folder);
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Opening the folder to others must make the next call raise, even though this process created
  // it itself.
  chmod(folder.c_str(), 0755);
  EXPECT_THROW(DdeSocketFolder(), EOSError);
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_NE(DdeSocketFolder().find("quellbar-dde-" + std::to_string(geteuid())), std::string::npos);
  std::system((std::string("rm -rf ") + tmpl).c_str());
}

TEST(Dde, ClipboardFormatsAndErrorTexts) {
  UINT x = RegisterClipboardFormat("XlTable");
  EXPECT_GE(x, 0xC000u);
  // Lookup ignores case, but the wire name keeps the spelling registered first, as the next check
  // shows.
  EXPECT_EQ(RegisterClipboardFormat("xltable"), x);
  EXPECT_EQ(ClipboardFormatWireName(x), "XlTable");
  EXPECT_EQ(ClipboardFormatWireName(CF_TEXT), "#1");
  EXPECT_EQ(ClipboardFormatFromWireName("#1"), CF_TEXT);
  EXPECT_EQ(ClipboardFormatFromWireName("XlTable"), x);
  // The texts end in the code as "$0" and four hex digits. Both memory errors share one wording,
  // and 0x4009 stands for codes that get the general message.
  struct {
    UINT Code;
    const char* Text;
  } cases[] = {{0x4002, "DDE Server transaction timeout ($04002)"},
               {0x4007, "Error occurred when DDE ran out of memory ($04007)"},
               {0x4008, "Error occurred when DDE ran out of memory ($04008)"},
               {0x400A, "DDE Error - conversation not established ($0400A)"},
               {0x4009, "An error returned from DDE ($04009)"}};
  for (auto& c : cases) {
    try {
      RaiseDdeError(c.Code);
      ADD_FAILURE();
    } catch (const EDdeError& e) {
      EXPECT_EQ(e.Code, int(c.Code));
      EXPECT_EQ(e.Message, c.Text);
    }
  }
  EXPECT_NO_THROW(RaiseDdeError(0));
}

TEST(DdeAutomation, ExcelObjectModelOverTheTestServer) {
  {
    // Declared first in the block so that the automation objects below are released before the
    // server stops.
    TDdeTestServer server;
    EXPECT_TRUE(AutomationServerRegistered("Excel.Application"));
    TAutoObject app = GetActiveOleObject("Excel.Application");
    TAutoObject books = app.GetObject("Workbooks");
    EXPECT_EQ(books.Get("Count").AsInteger(), 0);
    TAutoObject book = books.CallObject("Add");
    EXPECT_EQ(book.Get("Name").AsString(), "Book1");
    EXPECT_EQ(book.Get("Path").AsString(), "");
    TAutoObject sheet = book.GetObject("Sheets").CallObject("Item", {1});
    sheet.Put("Name", "Quotes");
    EXPECT_EQ(sheet.Get("Name").AsString(), "Quotes");
    TAutoObject range =
        sheet.CallObject("Range", {sheet.CallObject("Cells", {2, 3}), sheet.CallObject("Cells", {2, 255})});
    range.Call("Insert", {-4121});
    app.Put("Calculation", -4135);
    EXPECT_EQ(app.Get("Calculation").AsInteger(), -4135);
    EXPECT_THROW(app.Get("NoSuchMember"), EOleException);
    // Name holds text, so asking for it as an object must fail.
    EXPECT_THROW(book.GetObject("Name"), EOleException);
    auto log = server.Log();
    bool sawInsert = false;
    for (int i = 0; i < log->AsArray()->Length(); ++i)
      sawInsert |= log->AsArray()->GetO(i)->S("m") == "Insert";
    EXPECT_TRUE(sawInsert);
  }
  // The server and its folder are gone by now. Failing to reach an application raises
  // EOleSysError, unlike the EOleException for a bad member of a running one.
  EXPECT_FALSE(AutomationServerRegistered("Excel.Application"));
  EXPECT_THROW(GetActiveOleObject("Excel.Application"), EOleSysError);
  EXPECT_THROW(CreateOleObject("Excel.Application"), EOleSysError);
}
