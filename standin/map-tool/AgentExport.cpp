#include "AgentExport.h"

#include "OutputText.h"

#include "registers/RegisterAccess.h"

#include <map>
#include <optional>
#include <sstream>
#include <tuple>

namespace corvane_sim {

namespace {

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Why no agent can collect the register at all, if so.
std::optional<std::string> NotCollectable(const Register& reg)
{
    if (!reg.Readable()) {
        return "write-only: nothing to collect";
    }
    if (reg.count != 1) {
        return "a BYTE array, not one value";
    }
    if (!reg.ScaleRegister().empty()) {
        return "scaled by the register " + std::string(reg.ScaleRegister()) +
               ", which the agent cannot follow";
    }
    if (reg.InSunSpecModel()) {
        return "in SunSpec model " + std::to_string(reg.sunspecModel) +
               ", whose address the device says, which the agent cannot find";
    }
    return std::nullopt;
}

// collectd's RegisterType for the register, or why it has none.
std::variant<std::string, std::string> CollectdType(const Register& reg)
{
    using Result = std::variant<std::string, std::string>;
    const auto type = [](const char* name) { return Result(std::in_place_index<0>, name); };
    const auto none = [](std::string why) { return Result(std::in_place_index<1>, why); };
    const bool lowFirst = reg.byteOrder == ByteOrder::CDAB;
    const bool plain = reg.byteOrder == ByteOrder::ABCD;
    if (!plain && !(lowFirst && ValueBytes(reg.type) == 4)) {
        return none("byte order " + std::string(NameOf(kByteOrderNames, reg.byteOrder)) +
                    ", which collectd's modbus plugin does not take for " +
                    std::string(DataTypeName(reg.type)));
    }
    switch (reg.type) {
    case DataType::UInt16: return type("Uint16");
    case DataType::Int16: return type("Int16");
    case DataType::UInt32: return type(lowFirst ? "Uint32LE" : "Uint32");
    case DataType::Int32: return type(lowFirst ? "Int32LE" : "Int32");
    case DataType::Float32: return type(lowFirst ? "FloatLE" : "Float");
    case DataType::UInt64: return type("UInt64");
    case DataType::Int64: return type("Int64");
    case DataType::Float64:
    case DataType::Bool:
    case DataType::Byte: break;
    }
    return none(std::string(DataTypeName(reg.type)) +
                ", a type collectd's modbus plugin does not read");
}

}  // namespace

AgentConfig CollectdConfig(const std::vector<Register>& registers, const AgentDevice& device,
                           std::string_view name)
{
    AgentConfig config;
    std::ostringstream data;
    std::vector<std::string_view> collected;
    for (const Register& reg : registers) {
        const auto leftOut = [&](const std::string& why) {
            config.leftOut.push_back(std::string(reg.name) + ": " + why);
        };
        if (auto why = NotCollectable(reg)) {
            leftOut(*why);
            continue;
        }
        if (IsBitKind(reg.kind)) {
            leftOut(std::string(reg.kind == RegisterKind::Coil ? "a coil" : "a discrete input") +
                    ": collectd's modbus plugin reads holding and input registers only");
            continue;
        }
        if (reg.IsBit()) {
            leftOut("a bit of a register, which collectd's modbus plugin does not read alone");
            continue;
        }
        const auto type = CollectdType(reg);
        if (type.index() == 1) {
            leftOut(std::get<1>(type));
            continue;
        }
        data << "  <Data " << Quoted(reg.name) << ">\n"
             << "    RegisterBase " << reg.address << "\n"
             << "    RegisterType " << std::get<0>(type) << "\n"
             << "    RegisterCmd "
             << (reg.kind == RegisterKind::Input ? "ReadInput" : "ReadHolding") << "\n"
             << "    Type gauge\n"
             << "    Instance " << Quoted(reg.name) << "\n";
        if (reg.scale != 1) {
            data << "    Scale " << ShortestText(reg.scale) << "\n";
        }
        if (reg.offset != 0) {
            data << "    Shift " << ShortestText(reg.offset) << "\n";
        }
        data << "  </Data>\n";
        collected.push_back(reg.name);
    }
    std::ostringstream host;
    int unit = 1;
    host << "  <Host " << Quoted(name) << ">\n";
    if (const auto* endpoint = std::get_if<Endpoint>(&device)) {
        host << "    Address " << Quoted(endpoint->host) << "\n"
             << "    Port " << Quoted(std::to_string(endpoint->port)) << "\n";
        unit = endpoint->unit;
    } else {
        const auto& line = std::get<SerialLine>(device);
        host << "    Device " << Quoted(line.port) << "\n"
             << "    Baudrate " << line.baud << "\n";
        unit = line.unit;
        if (line.dataBits != 8 || line.parity != 'N' || line.stopBits != 1) {
            config.leftOut.push_back(
                std::string("the line's format: collectd's modbus plugin takes 8N1 lines "
                            "only, and ") +
                std::to_string(line.dataBits) + line.parity + std::to_string(line.stopBits) +
                " cannot be said");
        }
    }
    host << "    <Slave " << unit << ">\n"
         << "      Instance " << Quoted(name) << "\n";
    for (const auto collect : collected) {
        host << "      Collect " << Quoted(collect) << "\n";
    }
    host << "    </Slave>\n"
         << "  </Host>\n";
    config.text = "LoadPlugin modbus\n<Plugin modbus>\n" + data.str() + host.str() + "</Plugin>\n";
    return config;
}

AgentConfig TelegrafConfig(const std::vector<Register>& registers, const AgentDevice& device,
                           std::string_view name)
{
    AgentConfig config;
    // One request a table and byte order, its fields in map order.
    using RequestKey = std::tuple<RegisterKind, ByteOrder>;
    std::map<RequestKey, std::vector<std::string>> requests;
    for (const Register& reg : registers) {
        const auto leftOut = [&](const std::string& why) {
            config.leftOut.push_back(std::string(reg.name) + ": " + why);
        };
        if (auto why = NotCollectable(reg)) {
            leftOut(*why);
            continue;
        }
        if (reg.IsBit()) {
            leftOut("a bit of a register, which Telegraf's Modbus input does not read alone");
            continue;
        }
        if (reg.offset != 0) {
            leftOut("an offset, which Telegraf's Modbus input cannot add");
            continue;
        }
        std::string field =
            "{ address=" + std::to_string(reg.address) + ", name=" + Quoted(reg.name);
        if (!IsBitKind(reg.kind)) {
            if (reg.type == DataType::Byte) {
                leftOut("BYTE, a type Telegraf's Modbus input does not read");
                continue;
            }
            field += ", type=" + Quoted(DataTypeName(reg.type));
            if (reg.scale != 1) {
                field += ", scale=" + ShortestText(reg.scale);
            }
        }
        field += " }";
        requests[{reg.kind, IsBitKind(reg.kind) ? ByteOrder::ABCD : reg.byteOrder}].push_back(
            field);
    }
    std::ostringstream out;
    int unit = 1;
    out << "[[inputs.modbus]]\n"
        << "  name = " << Quoted(name) << "\n";
    if (const auto* endpoint = std::get_if<Endpoint>(&device)) {
        out << "  controller = "
            << Quoted("tcp://" + endpoint->host + ":" + std::to_string(endpoint->port)) << "\n";
        unit = endpoint->unit;
    } else {
        const auto& line = std::get<SerialLine>(device);
        out << "  controller = " << Quoted("file://" + line.port) << "\n"
            << "  baud_rate = " << line.baud << "\n"
            << "  data_bits = " << line.dataBits << "\n"
            << "  parity = " << Quoted(std::string(1, line.parity)) << "\n"
            << "  stop_bits = " << line.stopBits << "\n"
            << "  transmission_mode = \"RTU\"\n";
        unit = line.unit;
    }
    out << "  slave_id = " << unit << "\n"
        << "  timeout = \"1s\"\n"
        << "  configuration_type = \"request\"\n";
    for (const auto& [key, fields] : requests) {
        const auto [kind, order] = key;
        out << "\n  [[inputs.modbus.request]]\n"
            << "    slave_id = " << unit << "\n"
            << "    register = " << Quoted(NameOf(kRegisterKindNames, kind)) << "\n"
            << "    byte_order = " << Quoted(NameOf(kByteOrderNames, order)) << "\n"
            << "    fields = [\n";
        for (const auto& field : fields) {
            out << "      " << field << ",\n";
        }
        out << "    ]\n";
    }
    config.text = out.str();
    return config;
}

}  // namespace corvane_sim
