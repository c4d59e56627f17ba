#pragma once
// The page table built into the executable from the built pages.

#include "platform/page_table.hpp"

namespace kestrine {
const PageTable& embedded_pages();
}  // namespace kestrine
