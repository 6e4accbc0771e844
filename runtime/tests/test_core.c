/* Instance life cycle: creation in heap memory, construction in caller memory,
 * parameter merging and labels. */
#include <stddef.h>

#include "layer.h"

/* Parameter layout that Core relies on: header words, the module's own part (a and b), then the
   instance part at the end. The instance pointer leads to that last part. */
typedef struct MyParams {
    SizeT __size;
    const void *__self;
    void *__fxns;
    yvo_runtime_IInstance_Params *instance;
    Int a;
    Int b;
    yvo_runtime_IInstance_Params __iprms;
} MyParams;

typedef struct MyObject {
    const void *fxns;
    Int x;
    CString name;
    Int y;
} MyObject;

static const int myFxnTable[4];
/* The instance pointer refers to this very object, so a plain struct copy still points back here.
   The 8 is the size of the instance part with 4-byte words. */
static MyParams defaults = {sizeof(MyParams), NULL, NULL, &defaults.__iprms, 1, 2, {8, "defname"}};
/* An empty list is a head linked to itself. */
static yvo_runtime_Types_Link head = {&head, &head};
/* The object size includes the 8-byte link header in front of the object: 8 + 16 = 24 bytes with
   4-byte words. */
static yvo_runtime_Core_ObjDesc desc = {
    (Ptr)myFxnTable, &head, 8, NULL, offsetof(MyObject, name), 8 + sizeof(MyObject), &defaults, sizeof(MyParams)};

static yvo_runtime_Types_Link *hdrOf(void *obj)
{
    return (yvo_runtime_Types_Link *)((Char *)obj - 8);
}

/* Finalisers come in two shapes, both passed as Fxn. A status of -1 selects the call with the
   object alone, as here; another status selects the fin2 shape and is passed on as its second
   argument. */
static void fin1(Ptr obj)
{
    tl_trace("fin1(%s)", ((MyObject *)obj)->name);
}

static void fin2(Ptr obj, Int status)
{
    tl_trace("fin2(%s,%d)", ((MyObject *)obj)->name, (int)status);
}

/* A struct copy alone would leave __self and instance with the values of the defaults. __self must
   hold the block's own address, or Core raises its assertion. */
static void initCallerParams(MyParams *p)
{
    *p = defaults;
    p->__self = p;
    p->instance = &p->__iprms;
}

static void testCreateDelete(void)
{
    yvo_runtime_Error_Block eb;
    tl_errorInit(&eb);
    yvo_runtime_Memory_Stats before, st;
    /* Free size before any object exists; it must be reached again after both deletes, which shows
       that header and object were returned whole. */
    yvo_runtime_Memory_getStats__E(NULL, &before);

    MyParams res;
    MyObject *o1 = yvo_runtime_Core_createObject__I(&desc, NULL, &res, NULL, 0, &eb);
    CHECK(o1 != NULL);
    CHECK_EQ(eb.raised, 0);
    CHECK(res.__self == &res);
    CHECK_EQ(res.a, 1);
    CHECK_EQ(res.b, 2);
    CHECK(res.instance == &defaults.__iprms); /* the defaults' own instance pointer */
    CHECK(o1->fxns == myFxnTable);
    CHECK_STR(o1->name, "defname");
    CHECK_EQ(o1->x, 0);
    CHECK_EQ(o1->y, 0);
    CHECK_EQ((UArg)hdrOf(o1) % 8, 0);
    CHECK(head.next == hdrOf(o1) && head.prev == hdrOf(o1));

    MyParams callers;
    initCallerParams(&callers);
    callers.a = 10;
    callers.__iprms.name = "second";
    MyObject *o2 = yvo_runtime_Core_createObject__I(&desc, NULL, &res, &callers, sizeof callers, &eb);
    CHECK(o2 != NULL);
    CHECK_EQ(res.a, 10);
    CHECK_EQ(res.b, 2);
    /* When caller parameters are merged, instance is aimed at the result's own instance part,
       unlike the plain copy of the defaults above. */
    CHECK(res.instance == &res.__iprms);
    CHECK(res.__self == &res);
    CHECK_STR(o2->name, "second");
    CHECK_EQ(tl_policyRaises, 0);
    /* The list keeps the order of creation. */
    CHECK(head.next == hdrOf(o1) && hdrOf(o1)->next == hdrOf(o2) && hdrOf(o2)->next == &head);
    CHECK(head.prev == hdrOf(o2) && hdrOf(o2)->prev == hdrOf(o1) && hdrOf(o1)->prev == &head);

    /* Deleting the first leaves the second alone in the list. */
    tl_traceReset();
    yvo_runtime_Core_deleteObject__I(&desc, o1, (Fxn)fin1, -1, FALSE);
    CHECK_STR(tl_traceText(), "fin1(defname);");
    CHECK(head.next == hdrOf(o2) && head.prev == hdrOf(o2));
    CHECK(hdrOf(o2)->next == &head && hdrOf(o2)->prev == &head);

    tl_traceReset();
    yvo_runtime_Core_deleteObject__I(&desc, o2, (Fxn)fin2, 0, FALSE);
    CHECK_STR(tl_traceText(), "fin2(second,0);");
    CHECK(head.next == &head && head.prev == &head);
    yvo_runtime_Memory_getStats__E(NULL, &st);
    CHECK_EQ(st.totalFreeSize, before.totalFreeSize);

    /* Unlinked headers have NULL links: a HeapMin keeps freed blocks readable. */
    static unsigned long long store[16];
    yvo_runtime_HeapMin_Object hm = {&yvo_runtime_HeapMin_Module__FXNS__C, NULL, 0, 0};
    yvo_runtime_HeapMin_Params hmp;
    memset(&hmp, 0, sizeof hmp);
    hmp.buf = store;
    hmp.size = sizeof store;
    yvo_runtime_HeapMin_Instance_init__E(&hm, &hmp);
    /* Deleting from a HeapMin would count as an error otherwise; the setting is restored once both
       objects are gone. */
    yvo_runtime_HeapMin_freeError__C = FALSE;
    yvo_runtime_Core_ObjDesc kept = desc;
    /* The copied descriptor still names the same list head, so objects of this heap are linked
       into head too. Two blocks of 24 bytes fit easily in the 128 bytes of store. */
    kept.objHeap = (yvo_runtime_IHeap_Handle)&hm;
    MyObject *k1 = yvo_runtime_Core_createObject__I(&kept, NULL, &res, NULL, 0, &eb);
    MyObject *k2 = yvo_runtime_Core_createObject__I(&kept, NULL, &res, NULL, 0, &eb);
    yvo_runtime_Core_deleteObject__I(&kept, k1, NULL, 0, FALSE);
    CHECK(hdrOf(k1)->next == NULL && hdrOf(k1)->prev == NULL);
    CHECK(head.next == hdrOf(k2) && head.prev == hdrOf(k2));

    /* With the construct flag nothing is unlinked or freed; a NULL object is ignored. */
    tl_traceReset();
    yvo_runtime_Core_deleteObject__I(&kept, k2, (Fxn)fin1, -1, TRUE);
    CHECK_STR(tl_traceText(), "fin1(defname);");
    CHECK(head.next == hdrOf(k2));
    yvo_runtime_Core_deleteObject__I(&kept, NULL, (Fxn)fin1, -1, FALSE);
    CHECK_STR(tl_traceText(), "fin1(defname);");
    /* The construct-flag delete left k2 linked, so a normal delete is needed to empty the list for
       the checks that follow. */
    yvo_runtime_Core_deleteObject__I(&kept, k2, NULL, 0, FALSE);
    CHECK(head.next == &head && head.prev == &head);
    yvo_runtime_HeapMin_freeError__C = TRUE;

    /* Without a function table the first word stays 0; without a name offset nothing is stored. */
    yvo_runtime_Core_ObjDesc plain = desc;
    plain.fxnTab = yvo_runtime_Core_NO_FXNTAB;
    plain.objName = 0;
    MyObject *o4 = yvo_runtime_Core_createObject__I(&plain, NULL, &res, NULL, 0, &eb);
    CHECK(o4->fxns == NULL);
    CHECK(o4->name == NULL);
    yvo_runtime_Core_deleteObject__I(&plain, o4, NULL, 0, FALSE);

    /* Caller parameters that were not initialised: assertion, then the merge. */
    tl_errorReset();
    initCallerParams(&callers);
    callers.__self = NULL;
    callers.b = 30;
    MyObject *o5 = yvo_runtime_Core_createObject__I(&desc, NULL, &res, &callers, sizeof callers, &eb);
    CHECK_EQ(tl_policyRaises, 1);
    CHECK_EQ(tl_policyError.id, TL_E_ASSERT);
    CHECK_EQ(tl_policyError.mod, TL_MID_CORE);
    /* The line tells which assertion was raised: 87 belongs to createObject, while testConstruct
       expects 77 from constructObject. */
    CHECK_EQ(tl_policyError.line, 87);
    CHECK_EQ(res.b, 30);
    yvo_runtime_Core_deleteObject__I(&desc, o5, NULL, 0, FALSE);
    tl_errorReset();

    /* Allocation failure: NULL, the memory error in the caller's block, the list untouched. */
    Int status;
    yvo_runtime_HeapStd_Module__state__V.remainRTSSize = 100;
    yvo_runtime_HeapStd_Object small = {&yvo_runtime_HeapStd_Module__FXNS__C, 0, 0};
    yvo_runtime_HeapStd_Params hp;
    memset(&hp, 0, sizeof hp);
    hp.size = 16;
    status = yvo_runtime_HeapStd_Instance_init__E(&small, &hp, NULL);
    CHECK_EQ(status, 0);
    /* The heap holds 16 bytes and the object with its header needs 24, so the allocation must
       fail. */
    yvo_runtime_Core_ObjDesc tiny = desc;
    tiny.objHeap = (yvo_runtime_IHeap_Handle)&small;
    tl_errorInit(&eb);
    CHECK(yvo_runtime_Core_createObject__I(&tiny, NULL, &res, NULL, 0, &eb) == NULL);
    CHECK_EQ(eb.id, TL_E_MEMORY);
    CHECK(head.next == &head);
    /* The failed path must have left the system gate as often as it entered it. */
    CHECK_EQ(tl_gateDepth, 0);
    CHECK_EQ(tl_gateFaults, 0);
}

static void testConstruct(void)
{
    MyObject storage;
    /* The fill pattern makes the later zero checks meaningful: x and y can read 0 only if
       construction cleared them. */
    memset(&storage, 0xAA, sizeof storage);
    MyParams res;
    MyParams callers;
    initCallerParams(&callers);
    callers.__iprms.name = "built";
    MyObject *o = yvo_runtime_Core_constructObject__I(&desc, &storage, &res, &callers, sizeof callers, NULL);
    CHECK(o == &storage);
    CHECK(o->fxns == myFxnTable);
    CHECK_STR(o->name, "built");
    CHECK_EQ(o->x, 0);
    CHECK_EQ(o->y, 0);
    /* An object in caller memory has no link header, so it must not enter the list. */
    CHECK(head.next == &head);

    tl_errorReset();
    /* A non-NULL __self is not enough; the address of another block raises the assertion as well. */
    callers.__self = &res;
    yvo_runtime_Core_constructObject__I(&desc, &storage, &res, &callers, sizeof callers, NULL);
    CHECK_EQ(tl_policyError.line, 77);
    tl_errorReset();

    tl_traceReset();
    /* The four calls cover status 5 with fin2, -1 with fin1, a NULL object and a NULL finaliser.
       The last two must trace nothing. */
    yvo_runtime_Core_destructObject__I(&desc, o, (Fxn)fin2, 5, TRUE);
    yvo_runtime_Core_destructObject__I(&desc, o, (Fxn)fin1, -1, TRUE);
    yvo_runtime_Core_destructObject__I(&desc, NULL, (Fxn)fin1, -1, TRUE);
    yvo_runtime_Core_destructObject__I(&desc, o, NULL, -1, TRUE);
    CHECK_STR(tl_traceText(), "fin2(built,5);fin1(built);");
}

/* An older version of the parameters: its module part is 4 bytes shorter. */
typedef struct OldParams {
    SizeT __size;
    const void *__self;
    void *__fxns;
    yvo_runtime_IInstance_Params *instance;
    Int a;
    yvo_runtime_IInstance_Params __iprms;
} OldParams;

/* A newer version with a longer instance part. */
typedef struct NewInstParams {
    SizeT __size;
    CString name;
    Int extra;
} NewInstParams;

static void testAssignParams(void)
{
    MyParams dst = defaults;
    dst.a = 0x1111;
    dst.b = 0x2222;
    /* With 4-byte words the old block has 28 bytes, 8 of them instance part, so 20 bytes of header
       and module part are copied. That reaches a but not b, which starts at byte 20. */
    OldParams old = {sizeof(OldParams), NULL, (void *)0x77, &old.__iprms, 55, {8, "old"}};
    yvo_runtime_Core_assignParams__I(&dst, &old, sizeof(MyParams), 8);
    CHECK_EQ(dst.__size, sizeof(MyParams));
    CHECK(dst.__self == &dst);
    CHECK(dst.instance == &dst.__iprms);
    CHECK(dst.__fxns == (void *)0x77);
    CHECK_EQ(dst.a, 55);
    CHECK_EQ(dst.b, 0x2222); /* beyond the old module part: the default stays */
    CHECK_EQ(dst.__iprms.__size, 8);
    CHECK_STR(dst.__iprms.name, "old");

    struct {
        SizeT __size;
        const void *__self;
        void *__fxns;
        void *instance;
        Int a;
        Int b;
        /* This instance part has 12 bytes and the destination has room for 8, so size and name fit
           and extra is dropped. The destination's __size must stay 8, not become 12. */
        NewInstParams inst;
    } newer = {sizeof newer, NULL, NULL, &newer.inst, 5, 6, {12, "newer", 99}};
    dst = defaults;
    yvo_runtime_Core_assignParams__I(&dst, &newer, sizeof(MyParams), 8);
    CHECK_EQ(dst.a, 5);
    CHECK_EQ(dst.b, 6);
    CHECK_EQ(dst.__iprms.__size, 8);
    CHECK_STR(dst.__iprms.name, "newer");

    /* A size header smaller than its own instance part copies no module part. */
    struct {
        MyParams p;
        /* Lies behind the parameters to catch a copy that runs too far: 4 - 8 in unsigned
           arithmetic would be a huge length. */
        Int guard;
    } out;
    out.p = defaults;
    out.guard = 0x600D;
    OldParams bad = {4, NULL, (void *)0x99, &bad.__iprms, 77, {8, "bad"}};
    yvo_runtime_Core_assignParams__I(&out.p, &bad, sizeof(MyParams), 8);
    CHECK_EQ(out.guard, 0x600D);
    CHECK(out.p.__fxns == NULL);
    CHECK_EQ(out.p.a, 1);
    CHECK_EQ(out.p.__size, sizeof(MyParams));
    CHECK(out.p.instance == &out.p.__iprms);
    /* The instance part is copied on its own through the instance pointer, so it arrives even
       though the module part was skipped. */
    CHECK_STR(out.p.__iprms.name, "bad");
}

static void testLabel(void)
{
    yvo_runtime_Types_Label lab = {NULL, 0, NULL, FALSE};
    /* A missing name with the flag TRUE gives "{static}" and still counts as named. */
    yvo_runtime_Core_assignLabel__I(&lab, NULL, TRUE);
    CHECK_STR(lab.iname, "{static}");
    CHECK(lab.named == TRUE);
    yvo_runtime_Core_assignLabel__I(&lab, "inst", FALSE);
    CHECK_STR(lab.iname, "inst");
    CHECK(lab.named == FALSE);
    /* With texts not loaded, a missing name becomes "{empty}", while a name that was given is used
       as it is. */
    yvo_runtime_Text_isLoaded__C = FALSE;
    yvo_runtime_Core_assignLabel__I(&lab, NULL, FALSE);
    CHECK_STR(lab.iname, "{empty}");
    yvo_runtime_Core_assignLabel__I(&lab, "inst2", TRUE);
    CHECK_STR(lab.iname, "inst2");
    yvo_runtime_Text_isLoaded__C = TRUE;
    /* assignLabel sets the name and the named flag; handle and modId must keep their initial
       values. */
    CHECK(lab.handle == NULL);
    CHECK_EQ(lab.modId, 0);
}

int main(void)
{
    testCreateDelete();
    /* Needs the empty list that testCreateDelete leaves behind, as it checks that head still
       points to itself. */
    testConstruct();
    testAssignParams();
    testLabel();
    return tl_finish("core");
}
