// mbpoll, a Modbus client we did not write, against a server of the four
// tables: each table read and, where Modbus lets a client write it, written.
// The server runs in this process, serving a map built in code.
#include "FourTables.h"
#include "RegisterServer.h"
#include "TcpServer.h"
#include "support/Peers.h"
#include "support/Process.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace corvane_sim;

namespace {

using support::MbpollValues;

// The four tables served on a free loopback port until the test ends, kept
// in a state folder of the test's own.
class ServedTables : public testing::Test {
protected:
    ServedTables()
        : map_(server_tests::FourTablesMap()),
          stores_(MakeServedStores(470020002, map_, std::filesystem::path(state_.Path()))),
          server_(map_, *stores_.reads, *stores_.writes),
          stop_(::eventfd(0, EFD_CLOEXEC))
    {
        std::string error;
        listener_ = ListenTcp("127.0.0.1", 0, error);
        if (listener_.Get() < 0 || stop_.Get() < 0) {
            throw std::runtime_error("cannot serve: " + error);
        }
        port_ = BoundPort(listener_.Get());
        thread_ = std::thread(
            [this] { ServeClients(listener_.Get(), stop_.Get(), server_, ServerLimits{}); });
    }
    ~ServedTables() override
    {
        const std::uint64_t one = 1;
        if (::write(stop_.Get(), &one, sizeof one) != sizeof one) {
            ADD_FAILURE() << "cannot stop the server";
        }
        thread_.join();
    }

    support::ProcessResult Mbpoll(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{MBPOLL_PATH,          "-1", "-0", "-o", "2", "-p",
                                      std::to_string(port_)};
        argv.insert(argv.end(), args.begin(), args.end());
        support::ProcessOptions options;
        options.timeout = std::chrono::seconds(30);
        auto result = support::RunProcess(argv, options);
        EXPECT_FALSE(result.timedOut);
        return result;
    }
    std::vector<std::string> Polled(const std::vector<std::string>& args)
    {
        const auto polled = Mbpoll(args);
        EXPECT_EQ(polled.status, 0) << polled.out << polled.err;
        return MbpollValues(polled.out);
    }

    support::TempFolder state_{"cvm-server-tables"};
    RegisterMap map_;
    ServedStores stores_;
    RegisterServer server_;
    UniqueFd stop_;
    UniqueFd listener_;
    int port_ = 0;
    std::thread thread_;
};

using Values = std::vector<std::string>;

struct Poll {
    const char* table;
    std::vector<std::string> args;
    Values values;
};

TEST_F(ServedTables, MbpollReadsEachTable)
{
    CVM_SKIP_IF_MISSING(support::MissingProgram(MBPOLL_PATH, "mbpoll"));
    for (const Poll& p : {
             Poll{"coils", {"-t", "0", "-r", "0", "-c", "6"}, {"1", "0", "1", "1", "0", "1"}},
             Poll{"coils, eleven",
                  {"-t", "0", "-r", "7", "-c", "11"},
                  {"1", "0", "1", "0", "1", "0", "1", "0", "1", "0", "1"}},
             Poll{"discrete inputs",
                  {"-t", "1", "-r", "0", "-c", "10"},
                  {"1", "1", "0", "1", "0", "0", "1", "0", "1", "1"}},
             Poll{"input registers",
                  {"-t", "3:hex", "-r", "0", "-c", "3"},
                  {"0xFF83", "0x3F80", "0x0000"}},
             Poll{"an input float", {"-B", "-t", "3:float", "-r", "1"}, {"1"}},
             Poll{"input bit rows", {"-t", "3:hex", "-r", "5"}, {"0x0012"}},
             Poll{"holding registers",
                  {"-t", "4:hex", "-r", "0", "-c", "4"},
                  {"0x1234", "0x0002", "0x0001", "0x0007"}},
             Poll{"holding bit rows", {"-t", "4:hex", "-r", "10"}, {"0x8001"}},
         }) {
        SCOPED_TRACE(p.table);
        std::vector<std::string> args = p.args;
        args.push_back("127.0.0.1");
        EXPECT_EQ(Polled(args), p.values);
    }
}

TEST_F(ServedTables, MbpollWritesCoilsAndHoldingRegisters)
{
    CVM_SKIP_IF_MISSING(support::MissingProgram(MBPOLL_PATH, "mbpoll"));
    const auto write = [&](std::vector<std::string> args) {
        const auto polled = Mbpoll(args);
        EXPECT_EQ(polled.status, 0) << polled.out << polled.err;
    };
    write({"-t", "0", "-r", "1", "127.0.0.1", "1"});                 // one coil: 5
    write({"-t", "0", "-r", "7", "127.0.0.1", "0", "0", "1", "1"});  // several: 15
    EXPECT_EQ(Polled({"-t", "0", "-r", "0", "-c", "6", "127.0.0.1"}),
              (Values{"1", "1", "1", "1", "0", "1"}));
    EXPECT_EQ(Polled({"-t", "0", "-r", "7", "-c", "5", "127.0.0.1"}),
              (Values{"0", "0", "1", "1", "1"}));

    write({"-t", "4", "-r", "10", "127.0.0.1", "65535"});
    EXPECT_EQ(Polled({"-t", "4:hex", "-r", "10", "127.0.0.1"}), Values{"0x8009"});
    write({"-t", "4", "-r", "0", "127.0.0.1", "1", "2", "3"});
    EXPECT_EQ(Polled({"-t", "4", "-r", "0", "-c", "3", "127.0.0.1"}), (Values{"1", "2", "3"}));
    // Kept on disk as the device's state, a bit row each.
    EXPECT_EQ(stores_.writes->Load(*map_.FindByName("REVERSE")), RawValues{1});
}

TEST_F(ServedTables, MbpollIsRefusedWhatTheTablesForbid)
{
    CVM_SKIP_IF_MISSING(support::MissingProgram(MBPOLL_PATH, "mbpoll"));
    for (const Poll& p : {
             Poll{"a read-only coil", {"-t", "0", "-r", "5", "127.0.0.1", "0"}, {}},
             Poll{"coils into a gap", {"-t", "0", "-r", "4", "-c", "3", "127.0.0.1"}, {}},
             Poll{"discrete inputs past the last",
                  {"-t", "1", "-r", "9", "-c", "2", "127.0.0.1"},
                  {}},
             Poll{"an input register's address in the holding table",
                  {"-t", "4", "-r", "30", "127.0.0.1", "1"},
                  {}},
             Poll{"a read-only holding register", {"-t", "4", "-r", "3", "127.0.0.1", "1"}, {}},
         }) {
        SCOPED_TRACE(p.table);
        const auto polled = Mbpoll(p.args);
        EXPECT_NE((polled.out + polled.err).find("Illegal data address"), std::string::npos)
            << polled.out << polled.err;
    }
    EXPECT_EQ(Polled({"-t", "0", "-r", "5", "127.0.0.1"}), Values{"1"});
    EXPECT_EQ(Polled({"-t", "3", "-r", "30", "127.0.0.1"}), Values{"9"});
}

}  // namespace
