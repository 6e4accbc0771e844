// Content digests of .debug_info sections (for COMDAT group names) and type identity: the type
// entries, their key texts, and the structural comparison that merges equal types, safe against
// types that refer to themselves.
#include <cstdio>
#include <string>
#include <vector>

#include "base/MD5/md5sum.h"
#include "dwarf/DWARF04/dw_const.h"
#include "dwarf/DWARF04/dw_info.h"
#include "dwarf/DWARF04/dw_reader.h"

namespace DWE {

namespace {

// The section whose digest is being computed, and the entries it marked visited.
DW_INFO* digest_section = nullptr;
std::vector<DW_INFO_DIE*> digest_marked;
bool self_test_due = true;

}  // namespace

void DW_INFO::calc_md5() {
  if (md5_m.is_finalized()) return;
  if (self_test_due) {
    MD5SelfTest();
    self_test_due = false;
  }
  MD5_SCALAR(md5_m, static_cast<uint32_t>(1));
  digest_section = this;
  digest_marked.clear();
  for (DW_INFO_CU* cu : cus_m) cu->calc_md5(md5_m);
  for (DW_INFO_DIE* d : digest_marked) d->clear_visited();
  digest_marked.clear();
  digest_section = nullptr;
}

void DW_INFO_CU::calc_md5(MD5sum& md5) {
  // The version the unit is written at (a save writes the editor's).
  const uint16_t version = debug_info_m->prepared() ? dw_edit()->dwarf_version() : version_m;
  MD5_SCALAR(md5, version);
  for (DW_INFO_DIE* d : roots_m) d->calc_md5(md5);
  if (roots_m.size() > 1) dw_edit()->set_error(DWE_INTERNAL, "Root DIE list has more than one member");
}

void DW_INFO_DIE::calc_md5(MD5sum& md5) {
  load();
  MD5_SCALAR(md5, loaded_m->tag);
  if (loaded_m->flags & DIE_VISITED) return;
  loaded_m->flags |= DIE_VISITED;
  digest_marked.push_back(this);
  if (debug_info() == digest_section) MD5_SCALAR(md5, offset_m);
  for (ATTR* a = loaded_m->attrs; a; a = a->next) calc_md5_attr(md5, a);
  for (DW_INFO_DIE* c = children_m; c; c = c->next_sib_m) c->calc_md5(md5);
}

void DW_INFO_DIE::calc_md5_attr(MD5sum& md5, ATTR* a) {
  MD5_SCALAR(md5, a->code);
  // Values that differ between otherwise equal copies: file numbers, producers, table offsets.
  if (a->code == DW_AT_decl_file || a->code == DW_AT_producer || a->code == DW_AT_stmt_list ||
      a->code == DW_AT_macro_info)
    return;
  if (a->code == DW_AT_name && loaded_m->tag == 0x4086 && cu_m->vendor() == DWV_VX) return;
  switch (a->value_class) {
    case AV_BLOCK: calc_md5_expr(md5, *a->block()); break;
    case AV_UCONST: case AV_CUOFFSET: MD5_SCALAR(md5, static_cast<uint32_t>(a->value)); break;
    case AV_SCONST: MD5_SCALAR(md5, static_cast<int32_t>(a->value)); break;
    case AV_FLAG: MD5_SCALAR(md5, static_cast<uint8_t>(a->value)); break;
    case AV_DIEREF:
      if (a->die()) a->die()->calc_md5(md5);
      break;
    case AV_STRING:
      if (a->string()) MD5_STRING(md5, a->string());
      break;
    default: break;
  }
}

void DW_INFO_DIE::calc_md5_expr(MD5sum& md5, DATA_MAP& block) {
  DW_READER in(block);
  while (!in.at_end()) {
    const uint8_t op = in.u8();
    const DW_LOCOP* rec = DWARF_EDITOR::opnode_info(op);
    MD5_SCALAR(md5, op);
    if (!rec) return;
    for (uint8_t kind : {rec->opnd1, rec->opnd2}) {
      switch (kind) {
        case OPND_ADDR: in.skip(4); break;  // addresses depend on relocation
        case OPND_U1: case OPND_PICK: MD5_SCALAR(md5, in.u8()); break;
        case OPND_S1: MD5_SCALAR(md5, in.s8()); break;
        case OPND_U2: MD5_SCALAR(md5, in.u16()); break;
        case OPND_S2: MD5_SCALAR(md5, static_cast<int16_t>(in.u16())); break;
        case OPND_U4: MD5_SCALAR(md5, in.u32()); break;
        case OPND_S4: MD5_SCALAR(md5, static_cast<int32_t>(in.u32())); break;
        case OPND_U8: MD5_SCALAR(md5, in.uint(8)); break;
        case OPND_S8: MD5_SCALAR(md5, static_cast<int64_t>(in.uint(8))); break;
        case OPND_ULEB: MD5_SCALAR(md5, static_cast<uint32_t>(in.uleb())); break;
        case OPND_SLEB: MD5_SCALAR(md5, static_cast<int32_t>(in.sleb())); break;
        case OPND_SIZE: case OPND_REF2: case OPND_REF4: return;  // the rest of the block is not fed
        default: break;
      }
    }
  }
}

// ---------------------------------------------------------------- type identity

void DW_INFO_DIE::type_dies(std::vector<DW_INFO_DIE*>& out) {
  if (is_type()) {
    out.push_back(this);
    return;
  }
  for (DW_INFO_DIE* c = children_m; c; c = c->next_sib_m) c->type_dies(out);
}

void DW_INFO_CU::type_dies(std::vector<DW_INFO_DIE*>& out) {
  for (DW_INFO_DIE* d : roots_m) d->type_dies(out);
}

void DW_INFO::type_dies(std::vector<DW_INFO_DIE*>& out) {
  for (DW_INFO_CU* cu : cus_m) cu->type_dies(out);
}

const char* DW_INFO_DIE::type_name() {
  // The chain of DW_AT_type targets is followed a bounded number of steps (a file may loop).
  std::string key;
  DW_INFO_DIE* d = this;
  for (int steps = 0; d && steps < 64; ++steps) {
    char head[16];
    std::snprintf(head, sizeof head, "%x_", d->tag());
    key += head;
    ATTR* a = nullptr;
    if (d->has_attr(DW_AT_name, &a) && a->string()) {
      key += a->string();
    } else {
      for (DW_INFO_DIE* c = d->children_m; c; c = c->next_sib_m)
        if (c->has_attr(DW_AT_name, &a) && a->string()) key += std::string("_") + a->string();
    }
    d = d->has_attr(DW_AT_type, &a) ? a->die() : nullptr;
  }
  return DWARF_EDITOR::alloc_string(key.c_str());
}

bool DW_INFO_DIE::type_full_cmp(DW_INFO_DIE* a, DW_INFO_DIE* b) {
  if (a->tag() != b->tag()) return false;
  ATTR* x = a->attrs();
  ATTR* y = b->attrs();
  const bool vx = a->cu_m->vendor() == DWV_VX;
  for (; x && y; x = x->next, y = y->next) {
    if (x->code != y->code) return false;
    switch (x->code) {
      case 0x03: case 0x0B: case 0x0C: case 0x13: case 0x1C: case 0x1E: case 0x2F: case 0x32: case 0x33: case 0x38:
      case 0x3C: case 0x3E: case 0x4A: case 0x4C: case 0x4D: case 0x50:
        if (attr_value_cmp(x, y) != 0) return false;
        break;
      case 0x1D: case 0x49:
        if (!x->die() != !y->die()) return false;
        if (x->die() && !type_cmp(x->die(), y->die())) return false;
        break;
      case DW_AT_VX_symbol_name:
        if (vx && attr_value_cmp(x, y) != 0) return false;
        break;
      default: break;
    }
  }
  if (x || y) return false;
  DW_INFO_DIE* c = a->children_m;
  DW_INFO_DIE* d = b->children_m;
  for (; c && d; c = c->next_sib_m, d = d->next_sib_m)
    if (!type_cmp(c, d)) return false;
  return !c && !d;
}

namespace {

// One comparison in progress: the pair, how many outer comparisons it waits for, and the inner
// comparisons that wait for it.
struct CMP_RECORD {
  DW_INFO_DIE* a = nullptr;
  DW_INFO_DIE* b = nullptr;
  int waits = 0;
  std::vector<CMP_RECORD*> waiting;
};

std::vector<CMP_RECORD*>& cmp_stack() {
  static std::vector<CMP_RECORD*>* stack = new std::vector<CMP_RECORD*>();
  return *stack;
}

DW_INFO_DIE* kept(DW_INFO_DIE* d) {
  while (d->merged_into()) d = d->merged_into();
  return d;
}

}  // namespace

bool DW_INFO_DIE::type_cmp(DW_INFO_DIE* a0, DW_INFO_DIE* b0) {
  DW_INFO_DIE* a = kept(a0);
  DW_INFO_DIE* b = kept(b0);
  if (a == b) return true;
  std::vector<CMP_RECORD*>& stack = cmp_stack();
  for (size_t i = 0; i < stack.size(); ++i) {
    if (stack[i]->a != a || stack[i]->b != b) continue;
    // The same pair is already being compared further out: the types are recursive. The
    // comparisons started since then wait for that outer one.
    for (size_t k = i + 1; k < stack.size(); ++k) {
      ++stack[k]->waits;
      stack[i]->waiting.push_back(stack[k]);
    }
    return true;
  }
  CMP_RECORD* rec = new CMP_RECORD();
  rec->a = a;
  rec->b = b;
  stack.push_back(rec);
  const bool same = type_full_cmp(a, b);
  if (same && rec->waits == 0) {
    a->merged_into_m = b;
    if (a0 != b) a0->merged_into_m = b;
  }
  for (CMP_RECORD* w : rec->waiting) {
    if (--w->waits == 0) {
      if (same && w->a != w->b) w->a->merged_into_m = w->b;
      delete w;
    }
  }
  rec->waiting.clear();
  stack.pop_back();
  if (rec->waits == 0) delete rec;
  return same;
}

}  // namespace DWE
