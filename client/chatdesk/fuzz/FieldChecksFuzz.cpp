// The dialogs' field checks on arbitrary bytes: the input is split at zero bytes into the fields; each
// field lies in a buffer of exactly its size, so a read past its terminator is caught. The account split
// must agree with a 64-bit reading of the same digits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chatdesk/windows/FieldChecks.h"

namespace {

std::uint64_t wide(const char* digits) {
    std::uint64_t value = 0;
    for (; *digits; ++digits) value = value * 10 + static_cast<unsigned>(*digits - '0');
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::unique_ptr<char[]>> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size && fields.size() < 8; ++i) {
        if (i == size || data[i] == 0) {
            auto field = std::make_unique<char[]>(i - start + 1);
            std::memcpy(field.get(), data + start, i - start);
            field[i - start] = 0;
            fields.push_back(std::move(field));
            start = i + 1;
        }
    }
    while (fields.size() < 8) fields.push_back(std::make_unique<char[]>(1));
    const char* f[8];
    for (int i = 0; i < 8; ++i) f[i] = fields[static_cast<std::size_t>(i)].get();

    using namespace chatdesk;
    CheckProxyFields({f[0], f[1], f[2], f[3]}, false);
    CheckProxyFields({f[0], f[1], f[2], f[3]}, true);
    CheckRegistrationAccount(f[0]);
    const std::uint16_t zone = size > 1 ? static_cast<std::uint16_t>(data[0] | data[1] << 8) : 0;
    CheckRegistration({f[0], f[1], f[2], f[3], zone});
    CheckBaseInfo({f[4], f[5], f[6]});
    CheckDetailInfo({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    CheckPasswordChange(f[5], f[6], f[7]);
    CheckTopUp(f[6], f[7]);
    std::uint16_t accountZone = 0;
    std::uint32_t number = 0;
    if (SplitAccount(f[0], &accountZone, &number)) {
        const std::string account = f[0];
        if (wide(account.substr(3).c_str()) != number || wide(account.substr(0, 3).c_str()) != accountZone) std::abort();
        if (!CheckRegistrationAccount(f[0]) && (account.size() < 9 || account.size() > 15)) std::abort();
    }
    std::uint32_t value = 0;
    if (ParseUnsigned32(f[1], &value) && wide(f[1]) != value) std::abort();
    return 0;
}
