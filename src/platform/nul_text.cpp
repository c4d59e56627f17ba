/*
 * Builds the refusal from the system's wording for EINVAL, so callers share one error.
 */
#include "platform/nul_text.hpp"

#include <cerrno>

#include "platform/process/child_process.hpp"

namespace kestrine {

Error nul_refusal() { return fail(process::system_error_text(EINVAL)); }

Result<void> refuse_nul(std::string_view text) {
    if (holds_nul(text)) return nul_refusal();
    return {};
}

}  // namespace kestrine
