/*
 * A model of the hand-off queue (platform/handoff/handoff_queue.h) for SPIN, in the sequentially
 * consistent reading that the queue's fences give. P producers hand over up to K items each and
 * may fail (leave) before any of them, which is also how a producer whose thread never started
 * leaves its slot. The consumer takes until take() reports that every producer has left.
 *
 * How many producers are active: after any take the consumer may ask any producer to rest, let
 * the request lapse, or count the active producers and make a spare active if fewer than ACTIVE
 * are, up to STEPS times a run. That covers every advice the pacing rule can give: the queue
 * itself activates only below ACTIVE. Before it sleeps, the consumer counts the active producers
 * the same way and makes a spare active if fewer than ACTIVE are. Both counts read the roles one
 * slot at a time, as the queue does, so a leave that activates a spare meanwhile can be missed.
 * The bound that holds all the same: the active producers never exceed ACTIVE plus the producers
 * whose slots are gone (asserted at every activation, the only step that raises their number).
 *
 * Futexes are modelled with explicit wakes: a sleeper stays asleep until a wake on its word
 * comes, so a lost wake-up leaves a process blocked for ever, which SPIN reports as an invalid
 * end state. The consumer's sleep may also return spuriously, since the queue treats that case
 * on its own; a producer only looks again after any return, which adds no behaviour. Spinning
 * is a look that may succeed before the sleep path; it adds nothing else.
 *
 * The consumer sweeps the slots from the first each time, where the queue goes on after the
 * last one it served: the order within a sweep is fairness, not safety.
 *
 * Checked: no run ends with a process blocked (no deadlock, no lost wake-up, no lost
 * activation, take() ends once every producer has left); every item is taken exactly once, and
 * from a buffer that its producer is not writing.
 *
 * [S]'s own orders. By default its four accesses are sequentially consistent, as the fences on
 * each side make them. With -DWEAK they are not: the consumer's taken marks (S3) and a
 * producer's sleeper flag (S1) wait in a store buffer of their writer, which its own loads see
 * at once and others only once the buffer drains, at any moment (storeBuffers) or at a fence;
 * every load still reads memory in turn. The fences that drain them:
 *   by default  each side's own: the consumer's after its marks, the producer's after its flag
 *   -DSLEEPER_FENCE  the producer's process-wide fence alone (membarrier): it drains the
 *               producer's buffer and, at the same step, the consumer's, since it runs a fence in
 *               every running thread at whatever point it stands; the sweep has none.
 *   and always  a futex wake, whose kernel side fences before it wakes anyone (Linux's futex
 *               ordering: the waker's store to the word before the wake is seen by the woken
 *               waiter). Without it a producer woken by the consumer could look before the
 *               consumer's mark arrives, and sleep again with nobody to wake it.
 *
 * Seeded faults, each of which the checker must find:
 * -DNO_SWEEP_FENCE (with -DWEAK): the consumer's fence after its marks is left out, while the
 *   producer keeps only its own.
 * -DNO_SLEEP_FENCE (with -DWEAK -DSLEEPER_FENCE): the producer about to sleep issues no fence.
 * -DLEAVE_ACTIVATES_GONE_SPARE: leave() keeps the leaver's role, so a later activation may pick
 *   a spare whose producer has left, and the place is lost.
 * -DACTIVATES_BEYOND_THE_MOST: the consumer acts on advice to activate a spare without looking
 *   at how many are active, and so breaks the bound.
 * -DREST_AFTER_PUBLISH: a producer asked to rest turns spare only once it has published its item
 *   and looked for a sleeping consumer, so that the consumer can take that item, still count the
 *   producer active, and sleep with nobody to wake it.
 */

#ifndef P
#define P 3            /* producers */
#endif
#ifndef ACTIVE
#define ACTIVE 1       /* producers active from the start; the rest are spares */
#endif
#ifndef K
#define K 2            /* items per producer at most */
#endif
#ifndef STEPS
#define STEPS 2        /* the consumer's steps of the number of active producers, per run */
#endif
#ifndef ONE_ITEM
#define ONE_ITEM 1     /* whether a producer may also fail after its first item */
#endif
#ifndef REST_SLOTS
#define REST_SLOTS P   /* the slots it may ask to rest: the first REST_SLOTS */
#endif

#define TAKEN 0
#define FULL 1
#define R_ACTIVE 0
#define R_SPARE 1
#define R_GONE 2

/* Futex words: per producer its state and its role, and the consumer's flag. */
#define W_STATE(p) (p)
#define W_ROLE(p) (P + (p))
#define W_CONSUMER (2 * P)
#define WORDS (2 * P + 1)

byte state[P];          /* FULL | buffer << 1, or TAKEN */
byte role[P];
bit sleeper[P];
byte item[2 * P];       /* the two buffers of each producer: item number + 1 */
bit writing[2 * P];     /* the producer is writing that buffer */
byte live = P;
bit consumerSleeping;
byte restRequest;       /* the slot + 1 asked to rest at its next hand-off; 0 for none */

#ifdef WEAK
bit pendingTaken[P];    /* the consumer's taken mark of the slot, still in its store buffer */
bit pendingSleeper[P];  /* the producer's sleeper flag, still in its store buffer */
#endif

bit asleep[WORDS * (P + 1)];  /* asleep[word * (P + 1) + thread]: thread sleeps on word */
bit takenOnce[P * K];
bit spurious;  /* one spurious return per run: enough to take that path, and a run can still end */

/* The state of slot k as the consumer sees it: its own mark still in its buffer, or memory. */
#ifdef WEAK
#define OWN_STATE(k) (pendingTaken[k] -> TAKEN : state[k])
#else
#define OWN_STATE(k) state[k]
#endif

/* Drains the consumer's buffer of taken marks: a fence in the consumer. */
inline drainConsumer() {
  skip;
#ifdef WEAK
  d_step {
    k = 0;
    do
    :: k < P -> if :: pendingTaken[k] -> state[k] = TAKEN; pendingTaken[k] = 0 :: else -> skip fi; k++
    :: else -> break
    od;
    k = 0
  }
#endif
}

/* The producer's fence of [S], after its sleeper flag: its own, or the process-wide one, which
 * drains the consumer's buffer in the same step. */
inline sleepFence() {
  skip;
#if defined(WEAK) && !defined(NO_SLEEP_FENCE)
  d_step {
    if :: pendingSleeper[me] -> sleeper[me] = 1; pendingSleeper[me] = 0 :: else -> skip fi;
#ifdef SLEEPER_FENCE
    k = 0;
    do
    :: k < P -> if :: pendingTaken[k] -> state[k] = TAKEN; pendingTaken[k] = 0 :: else -> skip fi; k++
    :: else -> break
    od;
    k = 0
#endif
  }
#endif
}

/* The store buffers drain on their own, one store at a time, at any moment. */
#ifdef WEAK
#define drainOne(k) \
  :: atomic { pendingTaken[k] -> state[k] = TAKEN; pendingTaken[k] = 0 } \
  :: atomic { pendingSleeper[k] -> sleeper[k] = 1; pendingSleeper[k] = 0 }
proctype storeBuffers() {
end:
  do
  drainOne(0)
#if P > 1
  drainOne(1)
#endif
#if P > 2
  drainOne(2)
#endif
  od
}
#endif

/* Marks thread me asleep on word if *word (value) still holds expected: the futex's compare. */
inline fallAsleep(word, value, expected, me) {
  atomic {
    if
    :: value == expected -> asleep[word * (P + 1) + me] = 1
    :: else -> skip
    fi
  }
}

/* futexWait(word, value, expected) for thread me: sleeps while *word == expected, until a wake. */
inline futexWait(word, value, expected, me) {
  fallAsleep(word, value, expected, me);
  asleep[word * (P + 1) + me] == 0
}

/* The same, where the sleep may also end without a wake. */
inline futexWaitOrReturn(word, value, expected, me) {
  fallAsleep(word, value, expected, me);
  if
  :: asleep[word * (P + 1) + me] == 0
  :: atomic { !spurious -> spurious = 1; asleep[word * (P + 1) + me] = 0 }  /* a spurious return */
  fi
}

inline futexWake(word) {
  d_step {
    i = 0;
    do
    :: i <= P -> asleep[word * (P + 1) + i] = 0; i++
    :: else -> break
    od;
    i = 0
  }
}

inline wakeConsumer() {
  atomic {
    if
    :: consumerSleeping == 1 -> consumerSleeping = 0; wake = 1
    :: else -> wake = 0
    fi
  }
  if
  :: wake -> wake = 0; futexWake(W_CONSUMER)
  :: else -> skip
  fi
}

/* The consumer's count of the active producers into count: one slot a step, as the queue
 * reads them; with -DCOUNT_AT_ONCE in one step, which keeps the three-producer searches within
 * memory. That loses no deadlock or lost item: a count can only be wrong about a producer whose
 * role changes meanwhile, and a producer turns spare only before it publishes an item, after
 * which it looks for the consumer's sleep flag, which is set before the count. It does lose the
 * runs that the bound is about, which the slot-by-slot searches keep. */
inline countActive() {
#ifdef COUNT_AT_ONCE
  d_step {
#endif
  k = 0;
  do
  :: k < P -> if :: role[k] == R_ACTIVE -> count++ :: else -> skip fi; k++
  :: else -> break
  od;
  k = 0
#ifdef COUNT_AT_ONCE
  }
#endif
}

/* Roles of value v among the (at most three) slots. */
#define ROLES(v) ((role[0] == v) + (P > 1 && role[1] == v) + (P > 2 && role[2] == v))

/* Makes the first spare active, and checks the bound on active producers there: only an
 * activation raises their number, so that checks it in every state. */
inline activateSpare() {
  k = 0;
  do
  :: k < P ->
    atomic {
      if
      :: role[k] == R_SPARE -> role[k] = R_ACTIVE; found = 1;
         assert(ROLES(R_ACTIVE) <= ACTIVE + ROLES(R_GONE))
      :: else -> found = 0
      fi
    }
    if
    :: found -> futexWake(W_ROLE(k)); break
    :: else -> k++
    fi
  :: else -> break
  od;
  skip;
  d_step { activated = found; k = 0; found = 0 }
}

/* A producer asked to rest turns spare, where it is still active. */
inline rest() {
  atomic {
    if
    :: restRequest == me + 1 -> restRequest = 0; asked = 1
    :: else -> skip
    fi
  }
  if
  :: asked -> atomic { asked = 0; if :: role[me] == R_ACTIVE -> role[me] = R_SPARE :: else -> skip fi }
  :: else -> skip
  fi
}

inline leave(slot) {
#ifdef LEAVE_ACTIVATES_GONE_SPARE
  /* A producer that leaves keeps its role: a spare that left still looks like one. */
  if
  :: role[slot] == R_ACTIVE -> activateSpare()
  :: else -> skip
  fi
#else
  atomic { r = role[slot]; role[slot] = R_GONE };
  if
  :: r == R_ACTIVE -> r = 0; activateSpare(); activated = 0
  :: else -> r = 0
  fi
#endif
  live--;
  wakeConsumer()
}


proctype producer(byte me) {
  byte buffer, nextBuffer, published, n, items, r, k, i;
  bit found, wake, activated, asked;
  /* How many items it hands over before its draw fails (K: it never fails). */
  if
  :: items = 0
  :: ONE_ITEM -> items = 1
  :: items = K
  fi;
  n = 0;
  do
  :: n < items ->
    buffer = nextBuffer;
    nextBuffer = 1 - nextBuffer;
    writing[2 * me + buffer] = 1;
    item[2 * me + buffer] = me * K + n + 1;
    writing[2 * me + buffer] = 0;
    published = FULL | (buffer << 1);
#ifndef REST_AFTER_PUBLISH
    rest();
#endif
    state[me] = published;
    wakeConsumer();
#ifdef REST_AFTER_PUBLISH
    rest();
#endif
    /* A spare waits to be made active. */
    do
    :: role[me] == R_SPARE -> futexWait(W_ROLE(me), role[me], R_SPARE, me)
    :: else -> break
    od;
    /* Waits until taken: a look (the spin), then the sleeper flag, a look, and the sleep. */
    if
    :: state[me] == TAKEN -> skip
    :: else ->
#ifdef WEAK
      pendingSleeper[me] = 1;  /* S1 */
#else
      sleeper[me] = 1;
#endif
      sleepFence();
      do
      :: state[me] == published -> futexWait(W_STATE(me), state[me], published, me)
      :: else -> break
      od;
      sleeper[me] = 0
    fi;
    d_step { buffer = 0; published = 0; n++ }
  :: else -> break
  od;
  leave(me)
}

proctype consumer() {
  byte ready[P];
  byte takenSlots[P];
  byte got, k, j, index, i, value, count, steps;
  bit done, wake, spun, found, activated;
  do
  :: true ->
    /* One take(): sweeps until it gets something or every producer has left. */
    done = 0;
    do
    :: !done ->
      /* The sweep: states first, then each full one marked taken, copied, and last the wakes. */
      got = 0;
      k = 0;
      do
      :: k < P -> ready[k] = OWN_STATE(k); k++
      :: else -> break
      od;
      k = 0;
      do
      :: k < P ->
        if
#ifdef WEAK
        :: ready[k] & FULL -> pendingTaken[k] = 1; takenSlots[got] = k; got++  /* S3 */
#else
        :: ready[k] & FULL -> state[k] = TAKEN; takenSlots[got] = k; got++
#endif
        :: else -> skip
        fi;
        k++
      :: else -> break
      od;
      j = 0;
      do
      :: j < got ->
        index = takenSlots[j];
        assert(writing[2 * index + (ready[index] >> 1)] == 0);
        value = item[2 * index + (ready[index] >> 1)];
        assert(value > 0);
        assert(takenOnce[value - 1] == 0);
        takenOnce[value - 1] = 1;
        j++
      :: else -> break
      od;
#if !defined(SLEEPER_FENCE) && !defined(NO_SWEEP_FENCE)
      drainConsumer();
#endif
      j = 0;
      do
      :: j < got ->
        if
        :: sleeper[takenSlots[j]] -> drainConsumer(); futexWake(W_STATE(takenSlots[j]))
        :: else -> skip
        fi;
        j++
      :: else -> break
      od;
      /* Locals back to one value, so that states differ only in what matters. */
      skip;
      d_step {
        k = 0; j = 0; index = 0; value = 0;
        ready[0] = 0; takenSlots[0] = 0;
        if :: P > 1 -> ready[1] = 0; takenSlots[1] = 0 :: else -> skip fi;
        if :: P > 2 -> ready[2] = 0; takenSlots[2] = 0 :: else -> skip fi
      }
      if
      :: got > 0 -> got = 0; done = 1;
        /* steer(): any request, a lapse, or an activation, or nothing. */
        if
        :: steps < STEPS ->
          steps++;
          if
          :: restRequest = 1
          :: P > 1 && REST_SLOTS > 1 -> restRequest = 2
          :: P > 2 && REST_SLOTS > 2 -> restRequest = 3
          :: restRequest = 0
          :: countActive();
             if
#ifdef ACTIVATES_BEYOND_THE_MOST
             :: true -> activateSpare(); activated = 0
#else
             :: count < ACTIVE -> activateSpare(); activated = 0
#endif
             :: else -> skip
             fi;
             count = 0
          fi
        :: true -> skip
        fi
      :: got == 0 && live == 0 -> goto finished
      :: else ->
        /* Nothing yet: sweep again at once (a spin, which ends), or sleep after one more look. */
        if
        :: !spun -> spun = 1
        :: spun = 0;
           consumerSleeping = 1;
           if
           :: OWN_STATE(0) & FULL || (P > 1 && OWN_STATE(1) & FULL) ||
              (P > 2 && OWN_STATE(2) & FULL) ||
              live == 0 -> consumerSleeping = 0
           :: else ->
             /* Rather than sleep, a spare is put to work while fewer than ACTIVE are active. */
             countActive();
             if
             :: count < ACTIVE -> activateSpare()
             :: else -> skip
             fi;
             count = 0;
             if
             :: activated -> activated = 0; consumerSleeping = 0
             :: else ->
               futexWaitOrReturn(W_CONSUMER, consumerSleeping, 1, P);
               consumerSleeping = 0
             fi
           fi
        fi
      fi
    :: else -> break
    od
  od;
finished:
  /* Every item handed over was taken once; nothing is left in a slot. */
  k = 0;
  do
  :: k < P -> assert(OWN_STATE(k) == TAKEN); k++
  :: else -> break
  od
}

init {
  byte p;
  /* The consumer's look before it sleeps names up to three slots. */
  assert(P <= 3);
  atomic {
    p = 0;
    do
    :: p < P -> if :: p >= ACTIVE -> role[p] = R_SPARE :: else -> skip fi; p++
    :: else -> break
    od;
    run consumer();
#ifdef WEAK
    run storeBuffers();
#endif
    p = 0;
    do
    :: p < P -> run producer(p); p++
    :: else -> break
    od
  }
}
