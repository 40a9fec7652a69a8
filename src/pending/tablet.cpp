// Stand-ins until the tablet's Linux host lands; its owner deletes this file.
#include "platform/linux/tablet_host.h"
#include "platform/linux/virtual_pen.h"
void virtual_pen_set(const VirtualPenState&) {}
int tablet_host_setup(const TabletHostOptions&, std::string&) {
    return 0;
}
void tablet_host_shutdown() {}
bool tablet_host_paced() {
    return false;
}
