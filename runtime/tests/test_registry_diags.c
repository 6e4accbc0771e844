/* Module registry and diagnostics masks set from control strings. */
#include "layer.h"

/* Registers modules, looks them up by name, id and pattern, and then changes their diagnostics
   masks with control strings. The tests share one registry and build on each other: the mask test
   reaches modules that the first test registered, and the id test leaves the counter used up. A
   mask can exist twice, in a module's descriptor and in a configured variable found through the
   dictionary. */
static yvo_runtime_Registry_Desc dHeapStd, dHeapMin, dHeap, dOther, dA, dB;
static yvo_runtime_Types_DiagsMask cfgHeapStd, cfgHeapMin, cfgHeap, cfgOther;
/* Pairs module ids with configured masks, up to the entry with a NULL mask. Modules a and b have
   no entry, so only their descriptor masks can change. */
static const yvo_runtime_Diags_DictElem dict[] = {
    {TL_MID_CFG_HEAPSTD, &cfgHeapStd},
    {TL_MID_CFG_HEAPMIN, &cfgHeapMin},
    {TL_MID_CFG_HEAP, &cfgHeap},
    {TL_MID_CFG_OTHER, &cfgOther},
    {0, NULL},
};

/* Puts descriptor masks and configured masks at one known value, so later checks show which of
   them a control string touched. */
static void setAll(Bits16 v)
{
    dHeapStd.mask = dHeapMin.mask = dHeap.mask = dOther.mask = dA.mask = dB.mask = v;
    cfgHeapStd = cfgHeapMin = cfgHeap = cfgOther = v;
}

static void testRegistry(void)
{
    tl_registryMask = 0x0011;
    CHECK_EQ(yvo_runtime_Registry_addModule__E(&dHeapStd, "HeapStd"), yvo_runtime_Registry_SUCCESS);
    CHECK_EQ(dHeapStd.id, 0x7FFF);
    CHECK_EQ(dHeapStd.mask, 0x0011);
    /* A new module takes its first mask through this pointer; with NULL it starts at 0. */
    yvo_runtime_Registry_Module__diagsMask__C = NULL;
    CHECK_EQ(yvo_runtime_Registry_addModule__E(&dHeapMin, "HeapMin"), yvo_runtime_Registry_SUCCESS);
    CHECK_EQ(dHeapMin.id, 0x7FFE);
    CHECK_EQ(dHeapMin.mask, 0);
    yvo_runtime_Registry_Module__diagsMask__C = &tl_registryMask;
    CHECK_EQ(yvo_runtime_Registry_addModule__E(&dHeap, "Heap"), yvo_runtime_Registry_SUCCESS);
    CHECK_EQ(yvo_runtime_Registry_addModule__E(&dOther, "Other"), yvo_runtime_Registry_SUCCESS);
    CHECK_EQ(yvo_runtime_Registry_addModule__E(&dA, "a"), yvo_runtime_Registry_SUCCESS);
    CHECK_EQ(yvo_runtime_Registry_addModule__E(&dB, "b"), yvo_runtime_Registry_SUCCESS);

    /* A name already registered changes nothing. */
    static yvo_runtime_Registry_Desc dup;
    Bits16 before = yvo_runtime_Registry_Module__state__V.curId;
    CHECK_EQ(yvo_runtime_Registry_addModule__E(&dup, "Heap"), yvo_runtime_Registry_ALREADY_ADDED);
    CHECK_EQ(yvo_runtime_Registry_Module__state__V.curId, before);

    /* Lookups: the list holds the newest registration first. */
    CHECK(yvo_runtime_Registry_findByName__E("HeapMin") == &dHeapMin);
    CHECK(yvo_runtime_Registry_findByName__E("HeapM") == NULL);
    CHECK(yvo_runtime_Registry_findByName__E("HeapMinX") == NULL);
    /* This search begins at the given descriptor and goes on to older ones, so b, registered after
       Heap, is out of reach. */
    CHECK(yvo_runtime_Registry_findByNameInList__I("Heap", &dHeap) == &dHeap);
    CHECK(yvo_runtime_Registry_findByNameInList__I("b", &dHeap) == NULL);
    CHECK(yvo_runtime_Registry_findById__E(0x7FFE) == &dHeapMin);
    CHECK(yvo_runtime_Registry_findById__E(0x1234) == NULL);
    CHECK(yvo_runtime_Registry_getNextModule__E(NULL) == &dB);
    CHECK(yvo_runtime_Registry_getNextModule__E(&dB) == &dA);
    CHECK(yvo_runtime_Registry_getNextModule__E(&dHeapStd) == NULL);
    CHECK_STR(yvo_runtime_Registry_getModuleName__E(&dOther), "Other");
    /* Ids count down in order of registration: HeapStd 0x7FFF, HeapMin 0x7FFE, Heap 0x7FFD, Other
       0x7FFC. */
    CHECK_EQ(yvo_runtime_Registry_getModuleId__E(&dOther), 0x7FFC);

    /* The preset value shows that a failed lookup leaves the output alone. */
    yvo_runtime_Types_DiagsMask m = 0xABCD;
    CHECK(yvo_runtime_Registry_getMask__E("nobody", &m) == FALSE);
    CHECK_EQ(m, 0xABCD);
    CHECK(yvo_runtime_Registry_getMask__E("HeapStd", &m) == TRUE);
    CHECK_EQ(m, 0x0011);

    /* Membership is a matter of range, 0x7001 to 0x7FFF: 0x7001 passes although no module has it. */
    CHECK(yvo_runtime_Registry_isMember__E(0x7000) == FALSE);
    CHECK(yvo_runtime_Registry_isMember__E(0x7001) == TRUE);
    CHECK(yvo_runtime_Registry_isMember__E(0x7FFF) == TRUE);
    CHECK(yvo_runtime_Registry_isMember__E(0x8000) == FALSE);

    /* Patterns: '%' matches any rest, the empty rest included; otherwise the whole name. */
    static const struct {
        const char *pattern;
        Bits16 len;
        const char *name;
        Bool match;
    } pats[] = {
        {"Heap%", 5, "HeapStd", TRUE}, {"Heap%", 5, "Heap", TRUE},  {"Heap%", 5, "Hea", FALSE},
        {"Heap", 4, "HeapStd", FALSE}, {"Heap", 4, "Heap", TRUE},   {"Heap=x", 4, "Heap", TRUE},
        {"", 0, "", TRUE},             {"", 0, "a", FALSE},         {"H%p", 3, "Hxyz", TRUE},
        {"Hx", 2, "Hy", FALSE},
        /* A length past both strings' ends: the comparison stops at the name's end
         * (the equal bytes that follow each terminator are never looked at). */
        {"Heap\0XY", 7, "Heap\0XY", FALSE}, {"He\0%", 4, "He\0%", FALSE},
    };
    for (size_t i = 0; i < sizeof pats / sizeof pats[0]; i++) {
        if (yvo_runtime_Registry_matchPattern__I(pats[i].pattern, pats[i].len, pats[i].name) != pats[i].match) {
            char what[100];
            snprintf(what, sizeof what, "pattern %s/%u on %s", pats[i].pattern, pats[i].len, pats[i].name);
            tl_fail(__FILE__, __LINE__, what);
        }
    }

    /* Pattern walk: every match once, newest first. */
    yvo_runtime_Registry_Desc *d = yvo_runtime_Registry_findByNamePattern__E("Heap%", 5, NULL);
    CHECK(d == &dHeap);
    /* Passing the last match resumes the walk behind it, while NULL starts at the newest module. */
    d = yvo_runtime_Registry_findByNamePattern__E("Heap%", 5, d);
    CHECK(d == &dHeapMin);
    d = yvo_runtime_Registry_findByNamePattern__E("Heap%", 5, d);
    CHECK(d == &dHeapStd);
    CHECK(yvo_runtime_Registry_findByNamePattern__E("Heap%", 5, d) == NULL);
}

static void testIdsRunOut(void)
{
    /* Ids go down; the next registration after the last id fails. */
    static yvo_runtime_Registry_Desc x, y;
    /* 0x7002 is the last id handed out. Registering x lowers the counter to 0x7001, where the next
       call fails without linking y or moving the counter. */
    yvo_runtime_Registry_Module__state__V.curId = 0x7002;
    CHECK_EQ(yvo_runtime_Registry_addModule__E(&x, "last"), yvo_runtime_Registry_SUCCESS);
    CHECK_EQ(x.id, 0x7002);
    CHECK_EQ(yvo_runtime_Registry_addModule__E(&y, "none left"), yvo_runtime_Registry_ALL_IDS_USED);
    CHECK(yvo_runtime_Registry_findByName__E("none left") == NULL);
    CHECK_EQ(yvo_runtime_Registry_Module__state__V.curId, 0x7001);
}

static void testSetMask(void)
{
    yvo_runtime_Diags_dictBase__C = dict;
    yvo_runtime_Diags_setMaskEnabled__C = TRUE;

    setAll(0);
    /* '=' replaces the mask: E is 0x0001 and X is 0x0002, giving 0x0003. Then '-' clears X, and
       '+' adds A, 0x0010, giving 0x0011. */
    yvo_runtime_Diags_setMask__E("HeapStd=EX");
    CHECK_EQ(dHeapStd.mask, 0x0003);
    CHECK_EQ(cfgHeapStd, 0x0003);
    CHECK_EQ(dHeap.mask, 0);
    CHECK_EQ(cfgHeapMin, 0);
    yvo_runtime_Diags_setMask__E("HeapStd-X");
    CHECK_EQ(dHeapStd.mask, 0x0001);
    CHECK_EQ(cfgHeapStd, 0x0001);
    yvo_runtime_Diags_setMask__E("HeapStd+A");
    CHECK_EQ(dHeapStd.mask, 0x0011);
    CHECK_EQ(cfgHeapStd, 0x0011);

    /* Every letter and digit. */
    setAll(0);
    yvo_runtime_Diags_setMask__E("Other=EXLIASFZ");
    CHECK_EQ(dOther.mask, 0xC09F);
    /* The digits cover the upper byte, and '=' drops the low bits 0x009F that the letters had set. */
    yvo_runtime_Diags_setMask__E("Other=12345678");
    CHECK_EQ(dOther.mask, 0xFF00);
    yvo_runtime_Diags_setMask__E("Other=7");
    CHECK_EQ(dOther.mask, 0x4000);

    setAll(0);
    yvo_runtime_Diags_setMask__E("Heap%=L");
    CHECK_EQ(dHeapStd.mask, 0x0004);
    CHECK_EQ(dHeapMin.mask, 0x0004);
    CHECK_EQ(dHeap.mask, 0x0004);
    CHECK_EQ(cfgHeapStd, 0x0004);
    CHECK_EQ(cfgHeap, 0x0004);
    CHECK_EQ(dOther.mask, 0);
    CHECK_EQ(cfgOther, 0);

    setAll(0);
    yvo_runtime_Diags_setMask__E("Heap=L");
    CHECK_EQ(dHeap.mask, 0x0004);
    CHECK_EQ(cfgHeap, 0x0004);
    CHECK_EQ(dHeapStd.mask, 0);
    CHECK_EQ(cfgHeapStd, 0);

    setAll(0);
    yvo_runtime_Diags_setMask__E("a=E;b=X");
    CHECK_EQ(dA.mask, 0x0001);
    CHECK_EQ(dB.mask, 0x0002);
    setAll(0);
    /* The unknown letter does not undo a=E, which has already taken effect. */
    yvo_runtime_Diags_setMask__E("a=E;b=Q");
    CHECK_EQ(dA.mask, 0x0001);
    CHECK_EQ(dB.mask, 0);
    setAll(0);
    /* A blank neither continues the letters nor separates commands, so a's mask is not written at
       all. */
    yvo_runtime_Diags_setMask__E("a=E b");
    CHECK_EQ(dA.mask, 0);
    /* A start value other than 0 tells an ignored string from one that clears. The first three
       strings lack a pattern, an operator or both and change nothing, while '=' with no letters
       sets the mask to 0. */
    setAll(0x00F0);
    yvo_runtime_Diags_setMask__E("=E");
    yvo_runtime_Diags_setMask__E("a");
    yvo_runtime_Diags_setMask__E("");
    CHECK_EQ(dA.mask, 0x00F0);
    yvo_runtime_Diags_setMask__E("a=");
    CHECK_EQ(dA.mask, 0);
    CHECK_EQ(dB.mask, 0x00F0);

    /* The pattern runs to the first operator anywhere in the rest. */
    setAll(0);
    yvo_runtime_Diags_setMask__E("a;b=E");
    CHECK_EQ(dA.mask, 0);
    CHECK_EQ(dB.mask, 0);
    static yvo_runtime_Registry_Desc odd;
    /* The id test used up the counter, so it moves to a free id in range; otherwise this
       registration would fail. */
    yvo_runtime_Registry_Module__state__V.curId = 0x7500;
    CHECK_EQ(yvo_runtime_Registry_addModule__E(&odd, "a;b"), yvo_runtime_Registry_SUCCESS);
    yvo_runtime_Diags_setMask__E("a;b=E");
    CHECK_EQ(odd.mask, 0x0001);

    /* Configured modules stay as they are when their masks may not change. */
    yvo_runtime_Diags_setMaskEnabled__C = FALSE;
    setAll(0);
    /* The descriptors still change, as 0x8000 shows; the switch holds back the configured masks
       alone. */
    yvo_runtime_Diags_setMask__E("Heap%=Z");
    CHECK_EQ(dHeapStd.mask, 0x8000);
    CHECK_EQ(cfgHeapStd, 0);
    CHECK_EQ(cfgHeap, 0);
}

int main(void)
{
    testRegistry();
    testIdsRunOut();
    testSetMask();
    return tl_finish("registry_diags");
}
