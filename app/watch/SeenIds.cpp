/*
 * Keeps ids in one byte buffer and orders them through a list of offsets. insert only appends and
 * notes whether the order still holds; count, size, begin and end call Normalize first, which
 * sorts the offsets and drops repeats without moving the bytes.
 */
#include "SeenIds.h"

#include <algorithm>
#include <limits>

TSeenIds::TSeenIds(std::initializer_list<std::string_view> Ids) {
    for (const std::string_view id : Ids) insert(id);
}

std::string_view TSeenIds::At(std::uint32_t Offset) const {
    const auto length = static_cast<unsigned char>(FBytes[Offset]);
    return std::string_view(FBytes).substr(Offset + 1, length);
}

// A repeated id also gives true: it is stored again, and its offset goes at the next Normalize.
bool TSeenIds::insert(std::string_view Id) {
    if (Id.empty() || Id.size() > MaxIdBytes) return false;
    // Offsets are 32 bits: the buffer stays below 4 GB (tens of millions of ids).
    if (FBytes.size() + Id.size() + 1 > std::numeric_limits<std::uint32_t>::max()) return false;
    const auto offset = static_cast<std::uint32_t>(FBytes.size());
    // While FSorted holds, the last id is the greatest, so one comparison is enough. An equal id
    // clears the flag too, so that the repeat gets dropped.
    if (FSorted && !FOffsets.empty() && !(At(FOffsets.back()) < Id)) FSorted = false;
    // Adding "ab" and then "c" to an empty set gives the bytes 2 a b 1 c and the offsets 0 and 3.
    FBytes.push_back(static_cast<char>(Id.size()));
    FBytes.append(Id);
    FOffsets.push_back(offset);
    return true;
}

void TSeenIds::reserve(std::size_t Count, std::size_t Bytes) {
    FOffsets.reserve(Count);
    // Count is added for the length byte before each id.
    FBytes.reserve(Bytes + Count);
}

void TSeenIds::Normalize() const {
    if (FSorted) return;
    const auto less = [this](std::uint32_t A, std::uint32_t B) { return At(A) < At(B); };
    std::sort(FOffsets.begin(), FOffsets.end(), less);
    const auto same = [this](std::uint32_t A, std::uint32_t B) { return At(A) == At(B); };
    FOffsets.erase(std::unique(FOffsets.begin(), FOffsets.end(), same), FOffsets.end());
    // A repeat's bytes stay behind in the buffer until the set is rebuilt;
    // repeats are rare (a server that gives one id twice).
    FSorted = true;
}

std::size_t TSeenIds::count(std::string_view Id) const {
    Normalize();
    const auto below = [this](std::uint32_t Offset, std::string_view Wanted) { return At(Offset) < Wanted; };
    // The binary search needs the ascending order that Normalize has just restored.
    const auto at = std::lower_bound(FOffsets.begin(), FOffsets.end(), Id, below);
    return at != FOffsets.end() && At(*at) == Id ? 1 : 0;
}

std::size_t TSeenIds::size() const {
    Normalize();
    return FOffsets.size();
}

void TSeenIds::clear() {
    FBytes.clear();
    FOffsets.clear();
    FSorted = true;
}

TSeenIds::const_iterator TSeenIds::begin() const {
    Normalize();
    return const_iterator(this, &FOffsets, 0);
}

TSeenIds::const_iterator TSeenIds::end() const {
    Normalize();
    return const_iterator(this, &FOffsets, FOffsets.size());
}

bool operator==(const TSeenIds& A, const TSeenIds& B) {
    // Comparing sizes first keeps std::equal from running past the end of B.
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin());
}

bool operator==(const TSeenIds& A, const std::set<std::string>& B) {
    if (A.size() != B.size()) return false;
    auto other = B.begin();
    for (const std::string_view id : A) {
        if (id != *other) return false;
        ++other;
    }
    return true;
}
