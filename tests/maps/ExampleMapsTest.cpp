// The example maps shipped for users to start from (standin/maps/examples):
// each one opens a simulated device, every readable row reads what the map
// says it starts at, every writable row keeps a value written inside its
// range, on the device itself and served by corvane-sim-server over Modbus
// TCP and over Modbus RTU; and the guide shows each map exactly as the file
// is, so the two cannot drift apart.
#include "support/ChildServer.h"
#include "support/Files.h"
#include "support/Peers.h"
#include "support/Process.h"
#include "support/ProgramsUnderTest.h"
#include "support/SerialPair.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kReadName = support::ProgramUnderTest("CVM_E2E_READ_NAME", READ_NAME_PATH);
const std::string kWriteName = support::ProgramUnderTest("CVM_E2E_WRITE_NAME", WRITE_NAME_PATH);
const fs::path kExamples = EXAMPLE_MAPS_DIR;
const fs::path kGuide = DATASHEET_GUIDE;

using Record = std::vector<std::string>;

// The records of a CSV file as spreadsheets write it: cells may be quoted,
// with "" for a quote, and then hold commas and line ends; spaces around an
// unquoted cell are dropped. A record whose first character (after spaces)
// is '#' is a comment; blank lines are skipped.
std::vector<Record> CsvRecords(const std::string& text)
{
    std::vector<Record> records;
    std::size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const auto trim = [](const std::string& s) {
        const auto first = s.find_first_not_of(" \t");
        const auto last = s.find_last_not_of(" \t");
        return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
    };
    while (i < text.size()) {
        const auto start = text.find_first_not_of(" \t", i);
        if (start == std::string::npos) {
            break;
        }
        if (text[start] == '#' || text[start] == '\n' || text[start] == '\r') {
            const auto end = text.find('\n', start);
            i = end == std::string::npos ? text.size() : end + 1;
            continue;
        }
        Record record;
        std::string cell;
        bool quoted = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                    cell += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
            } else if (!quoted && c == ',') {
                record.push_back(trim(cell));
                cell.clear();
            } else if (!quoted && c == '\n') {
                ++i;
                break;
            } else if (quoted || c != '\r') {
                cell += c;
            }
        }
        record.push_back(trim(cell));
        records.push_back(record);
    }
    return records;
}

struct Row {
    int line = 0;  // record number, for messages
    std::map<std::string, std::string> cells;

    std::string Cell(const std::string& column) const
    {
        const auto it = cells.find(column);
        return it == cells.end() ? std::string() : it->second;
    }
    std::string Name() const { return Cell("name"); }
    bool Readable() const { return Cell("access") != "write"; }
    bool Writable() const { return Cell("access") != "read"; }
    // The table it is in, from `kind` or the data-sheet number.
    std::string Kind() const
    {
        if (!Cell("kind").empty()) {
            return Cell("kind");
        }
        const std::string number = Cell("register");
        if (number.empty()) {
            return "holding";
        }
        const long n = std::stol(number);
        const long table = number.size() == 6 ? n / 100000 : n / 10000;
        switch (table) {
        case 0: return "coil";
        case 1: return "discrete";
        case 3: return "input";
        default: return "holding";
        }
    }
    // The address on the wire, from 0.
    int Address() const
    {
        const std::string number = Cell("register");
        if (number.empty()) {
            return std::stoi(Cell("address"), nullptr, 0);
        }
        const int n = std::stoi(number);
        return (number.size() == 6 ? n % 100000 : n % 10000) - 1;
    }
    bool IsBitOfAWord() const { return !Cell("bit").empty(); }
    // Several bytes, which the programs do not print.
    bool IsText() const
    {
        return Type() == "BYTE" && !Cell("count").empty() && Cell("count") != "1";
    }
    // The SunSpec model and instance the row is in; 0 for none.
    int Model() const
    {
        return Cell("sunspec_model").empty() ? 0 : std::stoi(Cell("sunspec_model"));
    }
    int Instance() const
    {
        return Cell("sunspec_instance").empty() ? 1 : std::stoi(Cell("sunspec_instance"));
    }
    int Words() const
    {
        const std::string type = Type();
        if (type == "BYTE") {
            return (std::stoi(Cell("count").empty() ? "1" : Cell("count")) + 1) / 2;
        }
        if (type == "UINT32" || type == "INT32" || type == "FLOAT32") {
            return 2;
        }
        if (type == "UINT64" || type == "INT64" || type == "FLOAT64") {
            return 4;
        }
        return 1;
    }
    std::string Type() const
    {
        const std::string type = Cell("type");
        if (!type.empty()) {
            return type;
        }
        const bool bit = Kind() == "coil" || Kind() == "discrete" || !Cell("bit").empty();
        return bit ? "BOOL" : "UINT16";
    }
};

// Where a served simulated device has a map's SunSpec rows: "SunS" at
// 40000, then the models in the order the map first names them, each
// instance in turn, as long as their rows reach; by model and instance,
// where each model's ID is.
std::map<std::pair<int, int>, int> ModelAddresses(const std::vector<Row>& rows)
{
    std::vector<int> order;
    std::map<int, std::vector<int>> lengths;
    for (const Row& row : rows) {
        if (row.Model() == 0) {
            continue;
        }
        if (lengths.count(row.Model()) == 0) {
            order.push_back(row.Model());
        }
        auto& instances = lengths[row.Model()];
        instances.resize(
            std::max<std::size_t>(instances.size(), static_cast<std::size_t>(row.Instance())));
        int& length = instances[static_cast<std::size_t>(row.Instance() - 1)];
        length = std::max(length, std::stoi(row.Cell("address")) + row.Words() - 2);
    }
    std::map<std::pair<int, int>, int> addresses;
    int at = 40002;
    for (const int model : order) {
        for (std::size_t i = 0; i < lengths[model].size(); ++i) {
            addresses[{model, static_cast<int>(i) + 1}] = at;
            at += 2 + lengths[model][i];
        }
    }
    return addresses;
}

std::vector<Row> MapRows(const fs::path& file)
{
    const auto records = CsvRecords(support::ContentOf(file));
    std::vector<Row> rows;
    if (records.empty()) {
        return rows;
    }
    const Record& header = records.front();
    for (std::size_t r = 1; r < records.size(); ++r) {
        Row row;
        row.line = static_cast<int>(r);
        for (std::size_t c = 0; c < header.size() && c < records[r].size(); ++c) {
            row.cells[header[c]] = records[r][c];
        }
        rows.push_back(row);
    }
    const auto models = ModelAddresses(rows);
    for (Row& row : rows) {
        if (row.Model() != 0) {
            const int offset = std::stoi(row.Cell("address"));
            row.cells["address"] =
                std::to_string(models.at({row.Model(), row.Instance()}) + offset);
        }
    }
    return rows;
}

struct Range {
    double min;
    double max;
};

Range TypeRange(const std::string& type)
{
    if (type == "BOOL")
        return {0, 1};
    if (type == "UINT16")
        return {0, 65535};
    if (type == "INT16")
        return {-32768, 32767};
    if (type == "UINT32")
        return {0, 4294967295.0};
    if (type == "INT32")
        return {-2147483648.0, 2147483647.0};
    if (type == "UINT64")
        return {0, 0x1p64 - 2048};
    if (type == "INT64")
        return {-0x1p63, 0x1p63 - 1024};
    if (type == "FLOAT32")
        return {-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    return {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
}

bool IsInteger(const std::string& type)
{
    return type != "FLOAT32" && type != "FLOAT64";
}

// The values of a map's device as the test expects them: raw values held as
// the type holds them, scaled as the row says.
class Model {
public:
    explicit Model(std::vector<Row> rows) : rows_(std::move(rows))
    {
        for (const auto& row : rows_) {
            names_.insert(row.Name());
        }
        // A row scaled by another starts from that one's value.
        for (const bool byRegister : {false, true}) {
            for (const auto& row : rows_) {
                if (ScaledByRegister(row) == byRegister) {
                    values_[row.Name()] = Default(row);
                }
            }
        }
    }

    const std::vector<Row>& Rows() const { return rows_; }
    double Value(const Row& row) const { return values_.at(row.Name()); }
    void Set(const Row& row, double value) { values_[row.Name()] = value; }

    // raw × scale + offset.
    double Scale(const Row& row) const
    {
        const std::string scale = row.Cell("scale");
        if (scale.empty()) {
            return 1;
        }
        if (names_.count(scale) != 0) {
            return std::pow(10.0, values_.at(scale));
        }
        return std::stod(scale);
    }
    double Offset(const Row& row) const
    {
        const std::string offset = row.Cell("offset");
        return offset.empty() ? 0 : std::stod(offset);
    }
    bool ScaledByRegister(const Row& row) const { return names_.count(row.Cell("scale")) != 0; }
    // What the device holds for a row: (value - offset) / scale, whole for
    // an integer type.
    double Raw(const Row& row) const
    {
        const double raw = (Value(row) - Offset(row)) / Scale(row);
        return IsInteger(row.Type()) ? std::round(raw) : raw;
    }

    Range ValueRange(const Row& row) const
    {
        Range range = TypeRange(row.Type());
        if (ScaledByRegister(row)) {
            range = TypeRange("FLOAT64");
        } else if (!row.Cell("scale").empty() || !row.Cell("offset").empty()) {
            const double a = range.min * Scale(row) + Offset(row);
            const double b = range.max * Scale(row) + Offset(row);
            range = {std::min(a, b), std::max(a, b)};
        }
        if (!row.Cell("min").empty()) {
            range.min = std::stod(row.Cell("min"));
        }
        if (!row.Cell("max").empty()) {
            range.max = std::stod(row.Cell("max"));
        }
        return range;
    }

    // The value nearest `value` the device can hold for the row.
    double Held(const Row& row, double value) const
    {
        const double raw = (value - Offset(row)) / Scale(row);
        double held = raw;
        if (IsInteger(row.Type())) {
            const Range type = TypeRange(row.Type());
            held = std::clamp(std::round(raw), type.min, type.max);
        } else if (row.Type() == "FLOAT32") {
            held = static_cast<float>(raw);
        }
        return held * Scale(row) + Offset(row);
    }

    // A value inside the row's range, unlike the one it holds now.
    double WriteValue(const Row& row) const
    {
        if (row.Type() == "BOOL") {
            return Value(row) == 0 ? 1 : 0;
        }
        const Range range = ValueRange(row);
        for (const double part : {0.3, 0.7}) {
            const double value =
                Held(row, ThreeFigures(range.min + part * (range.max - range.min)));
            if (value >= range.min && value <= range.max && value != Value(row)) {
                return value;
            }
        }
        return Held(row, range.min);
    }

private:
    static double ThreeFigures(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.2e", value);
        return std::stod(text);
    }

    double Default(const Row& row) const
    {
        const std::string text = row.Cell("default");
        if (!text.empty()) {
            return Held(row, std::stod(text));
        }
        const Range range = ValueRange(row);
        return range.min > 0 ? range.min : range.max < 0 ? range.max : 0.0;
    }

    std::vector<Row> rows_;
    std::set<std::string> names_;
    std::map<std::string, double> values_;
};

// As the tools print a value: six significant figures.
std::string Printed(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string Exact(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::vector<std::string> ExampleMaps()
{
    std::vector<std::string> maps;
    for (const auto& entry : fs::directory_iterator(kExamples)) {
        if (entry.path().extension() == ".csv") {
            maps.push_back(entry.path().filename().string());
        }
    }
    std::sort(maps.begin(), maps.end());
    return maps;
}

// The maps the guide shows: a fenced block after `<!-- map: FILE -->`, by file.
std::map<std::string, std::string> GuideMaps()
{
    std::map<std::string, std::string> maps;
    std::istringstream guide(support::ContentOf(kGuide));
    const std::string marker = "<!-- map: ";
    std::string line;
    while (std::getline(guide, line)) {
        if (line.compare(0, marker.size(), marker) != 0) {
            continue;
        }
        const std::string file = line.substr(marker.size(), line.find(" -->") - marker.size());
        std::string fence;
        std::getline(guide, fence);
        std::string block;
        while (std::getline(guide, line) && line != "```") {
            block += line + "\n";
        }
        maps[file] = fence.compare(0, 3, "```") == 0 ? block : "(no fenced block after the marker)";
    }
    return maps;
}

class ExampleMap : public testing::TestWithParam<std::string> {
protected:
    support::ProcessResult Run(const std::vector<std::string>& argv)
    {
        support::ProcessOptions options;
        options.environment["CVM_REGISTER_MAP"] = (kExamples / GetParam()).string();
        options.environment["CVM_SIM_STATE_DIR"] = state_.Path();
        options.environment["CVM_SIM_FAULTS"] = "";
        options.timeout = std::chrono::seconds(30);
        auto result = support::RunProgramUnderTest(argv, options);
        EXPECT_FALSE(result.timedOut) << argv[0];
        return result;
    }

    // The line the library refuses the map with, or nothing.
    std::string Refusal()
    {
        const auto run = Run({kReadName, "-q", model_.Rows().front().Name()});
        const std::string prefix = "CVM_REGISTER_MAP: ";
        return run.err.compare(0, prefix.size(), prefix) == 0
                   ? run.err.substr(0, run.err.find('\n'))
                   : std::string();
    }

    // Every readable row reads what the model says; every writable one, given
    // a value inside its range, keeps it. `device` is what opens the device.
    void ReadsAndWrites(const std::vector<std::string>& device)
    {
        const auto command = [&](const std::string& program, const std::vector<std::string>& args) {
            std::vector<std::string> argv{program, "-q"};
            argv.insert(argv.end(), device.begin(), device.end());
            argv.insert(argv.end(), args.begin(), args.end());
            return Run(argv);
        };
        for (const auto& row : model_.Rows()) {
            if (row.Readable()) {
                SCOPED_TRACE(row.Name());
                const auto read = command(kReadName, {row.Name()});
                if (row.IsText()) {
                    // Text is refused by name, saying so.
                    EXPECT_EQ(read.status, support::ExpectedStatus(1047));
                    EXPECT_EQ(read.out, "");
                    EXPECT_NE(read.err.find("CVM_REGISTER_IS_TEXT (1047)"), std::string::npos)
                        << read.err;
                    continue;
                }
                EXPECT_EQ(read.status, 0) << read.err;
                EXPECT_EQ(read.out, Printed(model_.Value(row)) + "\n");
            }
        }
        for (const auto& row : model_.Rows()) {
            if (!row.Writable() || row.IsText()) {
                continue;
            }
            SCOPED_TRACE(row.Name());
            const double value = model_.WriteValue(row);
            const auto wrote = command(kWriteName, {row.Name(), "--value=" + Exact(value)});
            EXPECT_EQ(wrote.status, 0) << "writing " << Exact(value) << ": " << wrote.err;
            EXPECT_EQ(wrote.out, "");
            model_.Set(row, value);
            if (row.Readable()) {
                const auto read = command(kReadName, {row.Name()});
                EXPECT_EQ(read.status, 0) << read.err;
                EXPECT_EQ(read.out, Printed(value) + "\n") << "written: " << Exact(value);
            }
        }
    }

    support::TempFolder state_{"cvm-example-map"};
    Model model_{MapRows(kExamples / GetParam())};
};

// A shipped map the library refuses is a fault of the map.
#define CVM_FAIL_IF_REFUSED()                                            \
    ASSERT_FALSE(model_.Rows().empty()) << GetParam() << " has no rows"; \
    if (const std::string refusal = Refusal(); !refusal.empty()) {       \
        FAIL() << "the map is refused: " << refusal;                     \
    }

TEST_P(ExampleMap, EveryRowReadsAndTheWritableOnesKeepWhatIsWritten)
{
    CVM_FAIL_IF_REFUSED();
    ReadsAndWrites({});
}

#ifdef SIM_SERVER_PATH
// The same over Modbus TCP, from corvane-sim-server --map, as the guide
// rehearses each device before it is at hand.
TEST_P(ExampleMap, TheServerServesItToTheTools)
{
    CVM_FAIL_IF_REFUSED();
    support::ChildServer server(
        {SIM_SERVER_PATH, "--port", "0", "--map", (kExamples / GetParam()).string()});
    ReadsAndWrites({"-c", "CVM_ctTCP", "-i", "127.0.0.1:" + std::to_string(server.Port())});
}

// The same over Modbus RTU, corvane-sim-server --serial on one end of a
// pseudo-terminal pair and the tools on the other, as the guide rehearses a
// device on a serial line. The server answers its unit alone.
TEST_P(ExampleMap, TheServerServesItOnASerialLine)
{
    CVM_SKIP_IF_MISSING(support::MissingSocat());
    CVM_FAIL_IF_REFUSED();
    support::SerialPair pair;
    support::ChildServer server({SIM_SERVER_PATH, "--serial", pair.A() + ":19200/7", "--map",
                                 (kExamples / GetParam()).string()});
    ReadsAndWrites({"-i", pair.B() + ":19200/7"});
}

// mbpoll -m rtu reads, from the server on the line, one register of each
// table the map has: a one-word one (a coil, a discrete input, a 16-bit
// register) the map lets it read, after our write-name wrote it where the
// map allows, so the two agree on the table, the address and the word.
TEST_P(ExampleMap, MbpollReadsOneRegisterOfEachTableOnTheLine)
{
    CVM_SKIP_IF_MISSING(support::MissingSocat());
    CVM_SKIP_IF_MISSING(support::MissingProgram(MBPOLL_PATH, "mbpoll"));
    CVM_FAIL_IF_REFUSED();
    support::SerialPair pair;
    support::ChildServer server({SIM_SERVER_PATH, "--serial", pair.A() + ":19200/7", "--map",
                                 (kExamples / GetParam()).string()});
    const std::map<std::string, std::string> mbpollTable{
        {"coil", "0"}, {"discrete", "1"}, {"input", "3:hex"}, {"holding", "4:hex"}};
    std::set<std::string> read;
    for (const auto& row : model_.Rows()) {
        const std::string type = row.Type();
        const bool oneWord = type == "BOOL" || type == "UINT16" || type == "INT16";
        if (!row.Readable() || !oneWord || row.IsBitOfAWord() || !read.insert(row.Kind()).second) {
            continue;
        }
        SCOPED_TRACE(row.Name());
        if (row.Writable()) {
            const double value = model_.WriteValue(row);
            const auto wrote = Run({kWriteName, "-q", "-i", pair.B() + ":19200/7", row.Name(),
                                    "--value=" + Exact(value)});
            ASSERT_EQ(wrote.status, 0) << wrote.err;
            model_.Set(row, value);
        }
        const auto polled =
            support::RunProcess({MBPOLL_PATH, "-m", "rtu", "-b", "19200", "-P", "even", "-a", "7",
                                 "-1", "-0", "-q", "-o", "2", "-t", mbpollTable.at(row.Kind()),
                                 "-r", std::to_string(row.Address()), pair.B()});
        ASSERT_EQ(polled.status, 0) << polled.out << polled.err;
        const auto word = static_cast<std::uint16_t>(static_cast<int>(model_.Raw(row)));
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", word);
        const std::string expected = type == "BOOL" ? std::to_string(word) : hex;
        EXPECT_EQ(support::MbpollValues(polled.out), std::vector<std::string>{expected})
            << polled.out;
    }
    EXPECT_FALSE(read.empty()) << "no one-word row to read";
}
#endif

TEST_P(ExampleMap, TheGuideShowsItAsItIs)
{
    const auto shown = GuideMaps();
    const auto it = shown.find(GetParam());
    ASSERT_NE(it, shown.end()) << kGuide << " shows no <!-- map: " << GetParam() << " -->";
    EXPECT_EQ(it->second, support::ContentOf(kExamples / GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleMap, testing::ValuesIn(ExampleMaps()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param.substr(0, info.param.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Every map the guide shows is one of the files, so none is shown that is
// not shipped.
TEST(ExampleMaps, TheGuideShowsNoMapThatIsNotShipped)
{
    const auto files = ExampleMaps();
    ASSERT_FALSE(files.empty()) << kExamples;
    for (const auto& [file, text] : GuideMaps()) {
        EXPECT_NE(std::find(files.begin(), files.end(), file), files.end())
            << kGuide << " shows " << file << ", which is not in " << kExamples;
    }
}

}  // namespace
