// The program on Linux: host options, the host, then the system's own entry.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "linux/host_options.h"
#include "linux/linux_host.h"
#include "shared/argument_text.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    HostOptions options;
    std::string error;
    if (int status = parse_host_options(argc, argv, options, error)) {
        print_host_failure(error);
        return status;
    }
    if (options.help) {
        std::fputs(host_help_text, stdout);
        return 0;
    }
    if (options.version) {
        std::puts("shadink rel.2\u03b11 (Linux host)");
        return 0;
    }
    // The program reads its own arguments before it touches any device, so a
    // refused one ends with the usage and 1 whatever the display; the host
    // then names it.
    std::vector<char*> program_args = {argv[0]};
    program_args.insert(program_args.end(), options.core_args.begin(), options.core_args.end());
    program_args.push_back(nullptr);
    ArgumentRefusal refusal = check_command_line(int(program_args.size() - 1), program_args.data());
    if (refusal.fault != ArgumentFault::none) {
        int status = shadink_main(int(program_args.size() - 1), program_args.data()) & 0xFF;
        print_host_failure(refused_argument_line(program_args.data(), refusal));
        return status;
    }
    if (int status = resolve_host_defaults(options, error)) {
        print_host_failure(error);
        return status;
    }
    if (int status = linux_host_start(options)) return status;

    // The system finds its settings file beside its own path.
    std::string own_path = options.settings_dir;
    while (own_path.size() > 1 && own_path.back() == '/') own_path.pop_back();
    own_path += "/SHADINK.EXE";
    std::vector<char> own_path_text(own_path.begin(), own_path.end());
    own_path_text.push_back(0);
    std::vector<char*> core_argv;
    core_argv.push_back(own_path_text.data());
    for (char* arg : options.core_args) core_argv.push_back(arg);
    core_argv.push_back(nullptr);

    int status = shadink_main(int(core_argv.size() - 1), core_argv.data()) & 0xFF;

    status = linux_host_finish(status);
    linux_host_stop();
    return status;
}
