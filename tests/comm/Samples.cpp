// Serialises each sample of a samples file and prints "name<TAB>hex", so that the
// Python peer can compare its bytes with ours.
#include "ProtoLog.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

// Reads one sample per line, a full message name, a tab and the message in protobuf text format,
// and writes the serialised bytes in hex under the same name. The schemas are registered first
// because the types are looked up by name at run time. Blank lines and lines starting with # are
// skipped. The exit code is 2 for bad usage or an unreadable file and 1 at the first unknown name
// or unparsable sample.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: comm_samples SAMPLES\n";
        return 2;
    }
    omx::RegisterAllSchemas();
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 2;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        const std::string name = line.substr(0, tab);
        const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
        if (!d) {
            std::cerr << "unknown message " << name << "\n";
            return 1;
        }
        std::unique_ptr<google::protobuf::Message> m(
            google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
        if (!google::protobuf::TextFormat::ParseFromString(line.substr(tab + 1), m.get())) {
            std::cerr << "bad sample " << name << "\n";
            return 1;
        }
        std::string bytes;
        m->SerializePartialToString(&bytes);
        std::cout << name << '\t';
        // The unsigned type matters: as a negative char, byte 0x96 would widen to ffffff96 instead
        // of printing as 96.
        for (unsigned char c : bytes)
            std::printf("%02x", c);
        std::cout << '\n';
    }
    return 0;
}
