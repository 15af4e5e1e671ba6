#include "module_dir.h"

#include <filesystem>
#include <system_error>

namespace duvconvert {

std::string builtInModuleDir() {
    std::filesystem::path dir = DUVCONVERT_MODULE_DIR;
    if (dir.is_relative()) {
        // Relative to the directory of this program's own file, symbolic links resolved.
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) dir = self.parent_path() / dir;
    }
    return dir.lexically_normal().string();
}

}  // namespace duvconvert
