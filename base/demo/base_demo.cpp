#include "base/DIAG/user_msg_api.h"

int main() {
  USER_MSG::get_umsg_obj()->warning(0, "base library demo");
  return 0;
}
