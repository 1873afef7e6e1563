#include "pending_table.h"

#include <algorithm>
#include <vector>

namespace quarlo::netcode {
namespace {

Address ip_of(Address a) {
  a.port = 0;
  return a;
}

bool same_ip(const Address& a, const Address& b) { return a.family == b.family && a.ip == b.ip; }

}  // namespace

PendingTable::PendingTable(uint32_t max_clients)
    : capacity_(size_t{4} * std::max<uint32_t>(max_clients, 1)), per_ip_(capacity_ / 2) {}

bool PendingTable::young(Entries::const_iterator it, double now) const {
  return now - it->second.created < kYoungHandshakeSeconds && !meter_.over(it->first, now);
}

std::optional<Address> PendingTable::oldest_old(const Address* ip, std::span<const Address> skip, double now) const {
  auto it = ip ? entries_.lower_bound(*ip) : entries_.begin();
  std::optional<Address> oldest;
  double created = 0;
  for (; it != entries_.end() && (!ip || same_ip(it->first, *ip)); ++it) {
    if (young(it, now) || std::find(skip.begin(), skip.end(), it->first) != skip.end()) continue;
    if (!oldest || it->second.created < created) {
      oldest = it->first;
      created = it->second.created;
    }
  }
  return oldest;
}

Admission PendingTable::admit(const Address& from, Pending entry, double now) {
  auto own = entries_.find(from);
  if (own != entries_.end() && own->second.key == entry.key) {
    entry.created = own->second.created;
    own->second = std::move(entry);
    return Admission::Renewed;
  }
  // What must go to make room, decided before anything goes, so a dropped request changes nothing.
  std::vector<Address> out;
  if (own != entries_.end()) out.push_back(from);  // the address asks with another token now
  if (auto holder = by_key_.find(entry.key); holder != by_key_.end()) {
    if (young(entries_.find(holder->second), now)) return Admission::TokenJoining;
    out.push_back(holder->second);
  }
  const Address ip = ip_of(from);
  size_t of_ip = 0;
  if (auto it = per_ip_count_.find(ip); it != per_ip_count_.end()) of_ip = it->second;
  of_ip -= static_cast<size_t>(std::count_if(out.begin(), out.end(), [&](const Address& a) { return same_ip(a, ip); }));
  size_t total = entries_.size() - out.size();
  if (of_ip >= per_ip_) {
    auto victim = oldest_old(&ip, out, now);
    if (!victim) return Admission::NoRoom;
    out.push_back(*victim);
    --total;
  }
  if (total >= capacity_) {
    auto victim = oldest_old(nullptr, out, now);
    if (!victim) return Admission::NoRoom;
    out.push_back(*victim);
  }
  for (const Address& a : out) erase(a);
  entry.created = now;
  by_key_[entry.key] = from;
  ++per_ip_count_[ip];
  entries_.emplace(from, std::move(entry));
  return Admission::Taken;
}

Pending* PendingTable::find(const Address& from) {
  auto it = entries_.find(from);
  return it == entries_.end() ? nullptr : &it->second;
}

PendingTable::Entries::iterator PendingTable::erase(Entries::iterator it) {
  by_key_.erase(it->second.key);
  auto count = per_ip_count_.find(ip_of(it->first));
  if (--count->second == 0) per_ip_count_.erase(count);
  return entries_.erase(it);
}

void PendingTable::erase(const Address& from) {
  if (auto it = entries_.find(from); it != entries_.end()) erase(it);
}

void PendingTable::expire(double now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    const Pending& p = it->second;
    it = now >= p.expire_time || now - p.last_received >= p.timeout ? erase(it) : std::next(it);
  }
}

}  // namespace quarlo::netcode
