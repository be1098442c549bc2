// Walking a run of parenthesised entries, "(a, b, c)(d, e, f)", with the
// preprocessor only: BROKER_EACH(OP, RUN) expands BROKER_EACH_<OP>_A for the
// first entry, which expands to its output followed by BROKER_EACH_<OP>_B for
// the next, and so on; the name left after the last entry is pasted with _END
// into nothing. An operation is four definitions: _A and _B (the same output),
// _A_END and _B_END (empty). Includes nothing, so that lists of types can be
// expanded by code that does not use the broker. No include guard: undef.h
// undefines these again at the end of a header that declares types.

// The expansion may hold commas: only its last token is pasted.
#define BROKER_EACH(OP, RUN) BROKER_EACH_END(_END, BROKER_EACH_##OP##_A RUN)
#define BROKER_EACH_END(END, ...) BROKER_EACH_END_I(END, __VA_ARGS__)
#define BROKER_EACH_END_I(END, ...) __VA_ARGS__##END

// A comma-separated expansion whose operation puts a comma before every item:
// BROKER_LIST(OP, RUN) drops the first comma.
#define BROKER_LIST(OP, RUN) BROKER_DROP_FIRST(~BROKER_EACH(OP, RUN))
#define BROKER_DROP_FIRST(...) BROKER_DROP_FIRST_I(__VA_ARGS__)
#define BROKER_DROP_FIRST_I(FIRST, ...) __VA_ARGS__

// Members (TYPE, NAME, TC): their declarations, parameters of a member-wise
// constructor, names as arguments, and description entries.
#define BROKER_EACH_DECLARE_A(T, N, TC) \
  T N;                                  \
  BROKER_EACH_DECLARE_B
#define BROKER_EACH_DECLARE_B(T, N, TC) \
  T N;                                  \
  BROKER_EACH_DECLARE_A
#define BROKER_EACH_DECLARE_A_END
#define BROKER_EACH_DECLARE_B_END
#define BROKER_EACH_PARAMETER_A(T, N, TC) , ::broker::mapping::In_arg<T> N BROKER_EACH_PARAMETER_B
#define BROKER_EACH_PARAMETER_B(T, N, TC) , ::broker::mapping::In_arg<T> N BROKER_EACH_PARAMETER_A
#define BROKER_EACH_PARAMETER_A_END
#define BROKER_EACH_PARAMETER_B_END
#define BROKER_EACH_ARGUMENT_A(T, N, TC) , N BROKER_EACH_ARGUMENT_B
#define BROKER_EACH_ARGUMENT_B(T, N, TC) , N BROKER_EACH_ARGUMENT_A
#define BROKER_EACH_ARGUMENT_A_END
#define BROKER_EACH_ARGUMENT_B_END
#define BROKER_EACH_MEMBER_A(T, N, TC) , BROKER_MEMBER(N, TC) BROKER_EACH_MEMBER_B
#define BROKER_EACH_MEMBER_B(T, N, TC) , BROKER_MEMBER(N, TC) BROKER_EACH_MEMBER_A
#define BROKER_EACH_MEMBER_A_END
#define BROKER_EACH_MEMBER_B_END

// Enumerators (NAME): the enumeration's body, the TypeCode's name table, and
// their number (as "+1" each).
#define BROKER_EACH_ENUMERATOR_A(E) E, BROKER_EACH_ENUMERATOR_B
#define BROKER_EACH_ENUMERATOR_B(E) E, BROKER_EACH_ENUMERATOR_A
#define BROKER_EACH_ENUMERATOR_A_END
#define BROKER_EACH_ENUMERATOR_B_END
#define BROKER_EACH_ENUMERATOR_NAME_A(E) #E, BROKER_EACH_ENUMERATOR_NAME_B
#define BROKER_EACH_ENUMERATOR_NAME_B(E) #E, BROKER_EACH_ENUMERATOR_NAME_A
#define BROKER_EACH_ENUMERATOR_NAME_A_END
#define BROKER_EACH_ENUMERATOR_NAME_B_END
#define BROKER_EACH_COUNT_A(...) +1 BROKER_EACH_COUNT_B
#define BROKER_EACH_COUNT_B(...) +1 BROKER_EACH_COUNT_A
#define BROKER_EACH_COUNT_A_END
#define BROKER_EACH_COUNT_B_END
