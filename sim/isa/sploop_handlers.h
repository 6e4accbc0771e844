// The software-pipelined loop forms: the three loop starts, the two body ends and the two unit
// masks. They only set the loop buffer's state up; the Ferrin run loops run the loop.
#pragma once

int exec_sploop();
int exec_sploopd();
int exec_sploopw();
int exec_spkernel();
int exec_spkernelr();
int exec_spmask();
int exec_spmaskr();
