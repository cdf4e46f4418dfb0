#pragma once
// A record with a field of every kind a posted form can fill, for the decoder targets.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/record/fields.h"
#include "platform/time/time.h"

namespace fuzz {

struct FormRecord {
  std::string Title;
  bool IsActive = false;
  std::int64_t Count = 0;
  platform::time::Time PublishTime;
  std::vector<std::string> Tags;
  std::string Unposted;

  static std::span<const platform::record::Field<FormRecord>> Fields() {
    using F = platform::record::Field<FormRecord>;
    static const F kFields[] = {
        {"Title", "title", "", &FormRecord::Title},
        {"IsActive", "is_active", "", &FormRecord::IsActive},
        {"Count", "count", "", &FormRecord::Count},
        {"PublishTime", "publish_time", "", &FormRecord::PublishTime},
        {"Tags", "tag", "", &FormRecord::Tags},
        {"Unposted", "", "", &FormRecord::Unposted},
    };
    return kFields;
  }
};

}  // namespace fuzz
