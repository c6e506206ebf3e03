/*
 * taviksat: driver library for SAT and MFE fiscal modules.
 *
 * This header is the library's contract: every export is documented at its
 * declaration, and the conventions they share come first. The HTML reference
 * generated from it is installed under share/doc/taviksat/api.
 */
#ifndef TAVIKSAT_TAVIKSAT_H
#define TAVIKSAT_TAVIKSAT_H

/**
 * @mainpage taviksat C interface
 *
 * taviksat drives a Brazilian SAT or MFE fiscal module, over USB or over TLS
 * on the network, for a point-of-sale program. The program loads the library
 * (taviksat.dll on Windows, libtaviksat.so.1 on Linux) and calls the plain C
 * functions of taviksat.h: the sixteen functions of the SAT programming
 * interface, four MFE extensions, and the library's own functions for session
 * numbers, the version, connection and compression modes, and choosing and
 * listing modules.
 *
 * This reference documents each function at its declaration; the sections
 * below are the rules they share. The integrator's guide (docs/integrators.md,
 * installed as share/doc/taviksat/integrators.md) says how to declare the
 * functions in C, Python, C#, Delphi / Free Pascal, Visual Basic 6 and Java,
 * and describes the settings file mfe-config.ini and the log. The bounds the
 * library enforces on every wait are listed in the Hardening section of
 * README.md (installed beside it).
 *
 * @section texts Texts are UTF-8, in and out
 *
 * Every text argument is a NUL-terminated UTF-8 string. The library reads it
 * up to the NUL and copies it; it never writes to the caller's buffer or keeps
 * it. Every text result is UTF-8 as well: "SAT em Operação" holds two bytes
 * for the ã.
 *
 * A NULL argument makes the call answer `Argumento eh NULL`, and an argument
 * that is not valid UTF-8 (a product name in Windows-1252 or Latin-1, say)
 * makes it answer `Argumento nao eh UTF-8 valido`; in both cases nothing
 * reaches the module. Every text argument is checked; when several are bad,
 * the first one in parameter order decides the answer.
 *
 * Hosts whose strings default to the ANSI code page (Delphi and Lazarus
 * components and their `string` and `PAnsiChar`, Visual Basic 6's `String`)
 * must convert at the boundary in both directions: encode arguments to UTF-8
 * and decode results from UTF-8. Without that, accented text is refused on the
 * way in and accented answers ("Código de ativação inválido") arrive garbled.
 *
 * @section separator The "|" rule
 *
 * A request travels to the module as fields separated by "|", and nothing is
 * escaped: an argument that contains "|" reaches the module as two fields, so
 * the module sees other arguments than the ones passed (a shifted activation
 * code, a cut sale document). Refuse or replace "|" in every argument before
 * the call.
 *
 * Answers use the same separator. A SAT or MFE answer is returned as the
 * module's session number written with at least six digits (zero-padded after
 * the sign: 4321 gives 004321, -12 gives -00012), then "|" and each of the
 * module's fields in order; empty fields stay empty (`004321|a||b`). An MFE
 * answer that carries no session number is its fields alone, joined by "|".
 * The module's manual gives each function's fields.
 *
 * @section results Result texts: who owns them, and for how long
 *
 * The text results point into storage that the library owns: **never free
 * them**. Each one lives in a result slot:
 *
 * - every SAT and MFE function stores its result under its `numeroSessao`
 *   (an argument error included), in the slot of that number;
 * - VersaoLib and mfe_log_variaveis each take a slot of their own, under a
 *   fresh number that the caller never sees.
 *
 * The library keeps the slots of the last 100 calls that took one, counted
 * over every thread of the process. A result text stays valid until 100
 * further such calls have begun, or until a later call with the same session
 * number stores its text in the same slot, which frees the earlier text. So
 * **copy every result at once**, and take session numbers from
 * GeraNumeroSessao rather than reusing them. The texts stay readable after the
 * library is unloaded.
 *
 * A result text is never NULL. An answer that contains a NUL byte is returned
 * with U+FFFD in its place, so that the whole answer reaches the caller.
 *
 * @section failures The library's own results
 *
 * SAT and MFE functions never fail with a code: a failure is one of these
 * texts, in place of the module's answer.
 *
 * - `004321|9999|SAT Desconectado`: no module could be found: none attached,
 *   none heard on the network, or none that the device filter
 *   (FiltraMFENumSerie, FiltraMFEUsb, FiltraMFEIp) admits. The first field is
 *   the call's session number with at least six digits; 9999 is the
 *   library's code, never a module's.
 * - `timeout`: the call found a module, or tried to reach a given one, and
 *   failed on the way: no answer within the waiting time, a connection
 *   refused or broken, a TLS handshake or certificate check that failed, an
 *   answer that does not decode or exceeds the size bound, an address that
 *   does not parse, or a failure inside the library (exhausted memory).
 * - `Argumento eh NULL`: an argument was NULL.
 * - `Argumento nao eh UTF-8 valido`: an argument was not valid UTF-8.
 *
 * Every other text is the module's own answer, refusals included: a wrong
 * activation code comes back as the module's answer with its five-digit code
 * (for example `004321|10001|Código de ativação inválido||`), which the host
 * reads like any answer.
 *
 * The other functions answer in their own forms, given at each: the filters
 * 0 or 1, the JSON functions a new text or NULL, GeraNumeroSessao always a
 * number. No function lets an exception escape into the host.
 *
 * @section json JSON texts and which free
 *
 * GetDeviceInfoAsJson, ListAvailableMfeUsbAsJson and ListAvailableMfeTcpAsJson
 * return a new allocation on every call, or NULL. The library never frees it;
 * the host frees it with the `free` of the C runtime the library uses:
 *
 * - Windows: `free` of msvcrt.dll (load it by name). The `free` of another
 *   runtime (Visual C++'s ucrtbase, Delphi's memory manager, .NET's
 *   Marshal.FreeHGlobal) works on another heap and corrupts memory.
 * - Linux: the C library's `free`.
 *
 * A language that turns a returned `char*` into its own string must not be
 * allowed to free it itself: C# takes the result as IntPtr, ctypes as
 * c_void_p, JNA as Pointer.
 *
 * Each document is written without whitespace. A device record is one JSON
 * object whose members come in this order, each left out when its value is
 * absent (never written as null):
 *
 * - `"model"`, a string, always present: the transport and the model,
 *   `Usb(VortaMfe)`, `Usb(Ombrix)`, `Tcp(VortaMfe)` or `Tcp(Ombrix)`;
 * - `"bus"`, an integer from 0 to 255, USB modules only: the bus number;
 * - `"port"`, an integer from 0 to 255, USB modules only: the port number;
 * - `"ip"`, a string, network modules only: the dotted IPv4 address (with
 *   `:9014` appended by GetDeviceInfoAsJson);
 * - `"serial"`, a string: the serial number; left out for a USB module whose
 *   serial cannot be read; `NA` for a network module opened by its address
 *   alone.
 *
 * A list is a JSON array of such objects, `[]` when it is empty. Strings use
 * the standard JSON escapes: a backslash before the quotation mark and the
 * backslash, the two-letter escapes for backspace, form feed, line feed,
 * carriage return and tab, and the six-character escape with four lower-case
 * hexadecimal digits for the other control characters; every other character
 * is written as it is, in UTF-8. For example:
 * `[{"model":"Usb(VortaMfe)","bus":1,"port":4,"serial":"900000123"}]`.
 *
 * @section threads Threads
 *
 * Every function may be called from any thread, also at the same time. The
 * calls that talk to the module take turns on the library's one connection:
 * a caller waits until the exchange in progress has ended, and waiting callers
 * are served in their order of arrival. While the library works over the
 * network its own heartbeat thread (see HabilitarRedeBroadcast) takes its
 * turn on the connection like any call. A result pointer handed to one thread
 * can be recycled by the calls of other threads (@ref results).
 *
 * @section blocking How long a call can block
 *
 * Every call runs on the calling thread and returns once it has its answer
 * or has given up; some waits are long (AtivarSAT waits up to 30 minutes for
 * each read of its answer), so **make the calls from a worker thread**, never
 * from the thread that draws the screen.
 *
 * A call that talks to the module waits, in this order, for:
 *
 * 1. its turn: the exchange in progress on the connection, and those of the
 *    callers that arrived before it, each as long as that exchange takes;
 * 2. the opening of the connection, when none is open or the open one was
 *    found closed: over USB an enumeration of the attached devices; over the
 *    network the beacon discovery (skipped when the device filter names an
 *    address and no serial number) and the TCP connect;
 * 3. the liveness check of the connection, 100 ms on USB, 10 ms on the
 *    network;
 * 4. the exchange: the request is written, then each read of the answer
 *    waits at most the function's waiting time T, given at each function.
 *    Frames that answer other requests (late answers of earlier calls) are
 *    dropped and reading goes on. Over the network, the first exchange of a
 *    new connection runs the TLS handshake first, bounded by the shorter of
 *    a fixed bound (`handshake_timeout`) and T.
 *
 * Each of these waits that the library bounds (the TCP connect, the TLS
 * handshake, the beacon discovery, a write that the module stops taking, and
 * so on) is bounded by a constant listed, with its value and its reason, in
 * the Hardening section of README.md. Each function's documentation says
 * which of these steps it takes.
 *
 * @section lifecycle Loading and unloading
 *
 * There is no initialisation call. When it is loaded, the library reads the
 * settings file mfe-config.ini (from C:/tavik on Windows and /etc/tavik
 * elsewhere, else from the current directory) and the environment variables
 * LOG_LEVEL_MFE and LOG_FILE_MFE, opens its log, sets the connection and
 * compression modes and the device filter, and, when the settings name the
 * network, starts its heartbeat thread. Loading never fails because of the
 * settings: a file that cannot be read or parsed is ignored as a whole.
 *
 * Unloading (dlclose, FreeLibrary) and the end of the process wake every
 * network wait of the library's threads and of calls still inside it, and
 * stop the heartbeat thread. An unload while the process goes on also closes
 * the connection to the module, so that a new load finds the module free.
 * Each of these waits is bounded (README.md, Hardening, "Bounds at unload").
 * Unload only once your own calls into the library have returned: a call
 * blocked on the network is woken, but one busy elsewhere is waited for only
 * briefly.
 *
 * @section convention Calling convention
 *
 * The functions use the platform's C calling convention, and their names are
 * undecorated in every build (GetProcAddress(module, "ConsultarSAT")). Every
 * integer is a 32-bit signed `int`; every text a `const char*`.
 *
 * On 32-bit Windows (x86) the library comes in two builds: the `__cdecl` one,
 * and the `__stdcall` one for Visual Basic 6 and other hosts that can only
 * call `__stdcall`. A host of the `__stdcall` build defines TAVIK_STDCALL
 * before including this header; TAVIK_CALL then names that convention, and a
 * host that looks the functions up at run time puts TAVIK_CALL in its pointer
 * types:
 *
 * @code
 * #define TAVIK_STDCALL            // x86-stdcall build only
 * #include <taviksat/taviksat.h>
 * typedef const char* (TAVIK_CALL *ConsultarSATFn)(int);
 * @endcode
 *
 * On 64-bit Windows and on other systems there is one convention, and
 * TAVIK_STDCALL changes nothing. A convention that does not match the DLL's
 * does not fail at load: it corrupts the host's stack at the first call.
 */

/**
 * @file taviksat.h
 * @brief The C interface of taviksat: every export, with its arguments,
 * results, blocking and side effects. The rules all of them share are on the
 * main page.
 */

/** @brief Major version of this header and of the library built with it. */
#define TAVIK_VERSION_MAJOR 1
/** @brief Minor version of this header and of the library built with it. */
#define TAVIK_VERSION_MINOR 0
/** @brief Patch version of this header and of the library built with it. */
#define TAVIK_VERSION_PATCH 0
/** @brief The version as text, "MAJOR.MINOR.PATCH". VersaoLib reports the source revision instead. */
#define TAVIK_VERSION_STRING "1.0.0"

/**
 * @def TAVIK_CALL
 * @brief The exports' calling convention: `__cdecl` on Windows, `__stdcall`
 * on 32-bit Windows when the host defines TAVIK_STDCALL, nothing elsewhere.
 */
/**
 * @def TAVIK_API
 * @brief Marks an export: `__declspec(dllimport)` for a Windows host, nothing
 * for other hosts. The library's own build defines TAVIK_BUILDING_LIBRARY.
 */
#if defined(_WIN32)
#  if defined(TAVIK_STDCALL) && (defined(_M_IX86) || defined(__i386__))
#    define TAVIK_CALL __stdcall
#  else
#    define TAVIK_CALL __cdecl
#  endif
#  if defined(TAVIK_BUILDING_LIBRARY)
#    define TAVIK_API __declspec(dllexport)
#  else
#    define TAVIK_API __declspec(dllimport)
#  endif
#else
#  define TAVIK_CALL
#  if defined(TAVIK_BUILDING_LIBRARY)
#    define TAVIK_API __attribute__((visibility("default")))
#  else
#    define TAVIK_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @name SAT interface
 * The functions of the SAT programming interface. Each sends one SAT
 * function to the module with the caller's session number and arguments, and
 * returns the module's answer (@ref separator) or one of the library's texts
 * (@ref failures), stored in the slot of `numeroSessao` (@ref results). Each
 * blocks as @ref blocking says, every read of the answer waiting at most the
 * function's waiting time T. Integer arguments travel as decimal text ("-1"
 * for -1); the session number is not checked: any value is sent as it is.
 * The answer taken is one that carries `numeroSessao` (two functions below
 * also take others), or an answer of the module saying that the session
 * number is invalid or the error unknown, whatever number it carries; frames
 * of other sessions are dropped.
 * @{
 */

/**
 * @brief Asks the module whether it is in operation: the plain presence test.
 *
 * Sends ConsultarSAT with no field after the session number; it needs no
 * activation code.
 *
 * @param numeroSessao the call's session number.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 2 s.
 */
TAVIK_API const char* TAVIK_CALL ConsultarSAT(int numeroSessao);

/**
 * @brief Asks the module for its operational status (state, network settings,
 * certificate and memory figures).
 *
 * Sends ConsultarStatusOperacional with `codigoDeAtivacao`.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code.
 * @return the module's answer (its status fields follow the standard five),
 * or one of the library's texts.
 *
 * Waiting time: T = 2 s.
 */
TAVIK_API const char* TAVIK_CALL ConsultarStatusOperacional(int numeroSessao, const char* codigoDeAtivacao);

/**
 * @brief Has the module update its own software.
 *
 * Sends AtualizarSoftwareSAT with `codigoDeAtivacao`. An update may take
 * minutes, and the module takes no other command meanwhile.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 1800 s.
 */
TAVIK_API const char* TAVIK_CALL AtualizarSoftwareSAT(int numeroSessao, const char* codigoDeAtivacao);

/**
 * @brief Fetches the module's log.
 *
 * Sends ExtrairLogs with `codigoDeAtivacao`. The log comes back base64-encoded
 * in one field of the answer, which may be a few MiB long.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 20 s.
 */
TAVIK_API const char* TAVIK_CALL ExtrairLogs(int numeroSessao, const char* codigoDeAtivacao);

/**
 * @brief Sends a sale for the module to sign and record: the CF-e-SAT.
 *
 * Sends EnviarDadosVenda with `codigoDeAtivacao` and `dadosVenda`. On success
 * the answer carries the signed CF-e (base64), its time stamp, access key and
 * total, and the QR-code signature.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code.
 * @param dadosVenda the sale's XML as the point-of-sale program composes it
 *        (root element `CFe`); no "|" inside (@ref separator).
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 8 s.
 */
TAVIK_API const char* TAVIK_CALL EnviarDadosVenda(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda);

/**
 * @brief Activates the module for a taxpayer.
 *
 * Sends AtivarSAT with the fields `subComando`, `codigoDeAtivacao`, `CNPJ` and
 * `cUF`, in that order. From then on the module requires `codigoDeAtivacao`.
 *
 * @param numeroSessao the call's session number.
 * @param subComando 1: certificate issued by the AC-SAT/SEFAZ; 2: ICP-Brasil
 *        certificate (the module answers with a certificate request, CSR);
 *        3: renewal of the ICP-Brasil certificate. Sent as decimal text.
 * @param codigoDeAtivacao the activation code the module will require.
 * @param CNPJ the taxpayer's CNPJ, 14 digits.
 * @param cUF the state's IBGE code (35 for São Paulo), sent as decimal text.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 1800 s.
 */
TAVIK_API const char* TAVIK_CALL AtivarSAT(int numeroSessao, int subComando, const char* codigoDeAtivacao,
                                           const char* CNPJ, int cUF);

/**
 * @brief Registers the software house's signature with the module, linking
 * it to the point-of-sale software.
 *
 * Sends AssociarAssinatura with `codigoDeAtivacao`, `CNPJvalue` and
 * `assinaturaCNPJs`. Later sales must carry this signature.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code.
 * @param CNPJvalue 28 digits: the software house's CNPJ, then the taxpayer's.
 * @param assinaturaCNPJs the software house's signature over those 28 digits,
 *        in base64.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 1800 s.
 */
TAVIK_API const char* TAVIK_CALL AssociarAssinatura(int numeroSessao, const char* codigoDeAtivacao,
                                                    const char* CNPJvalue, const char* assinaturaCNPJs);

/**
 * @brief Asks the module for the answer that an earlier session produced.
 *
 * Sends ConsultarNumeroSessao with `codigoDeAtivacao` and `cNumeroDeSessao`.
 * The module answers with the stored answer of that session, which carries
 * that session's number; so an answer carrying `cNumeroDeSessao` is accepted
 * as well as one carrying `numeroSessao`.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code.
 * @param cNumeroDeSessao the earlier session to look up, sent as decimal text.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 20 s.
 */
TAVIK_API const char* TAVIK_CALL ConsultarNumeroSessao(int numeroSessao, const char* codigoDeAtivacao,
                                                       int cNumeroDeSessao);

/**
 * @brief Asks the module for the answer of the last fiscal session (the last
 * sale or cancellation).
 *
 * Sends ConsultarUltimaSessaoFiscal with `codigoDeAtivacao`. The module
 * answers with the stored answer of that session, under that session's
 * number, so the answer is accepted whatever session number it carries.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 20 s.
 */
TAVIK_API const char* TAVIK_CALL ConsultarUltimaSessaoFiscal(int numeroSessao, const char* codigoDeAtivacao);

/**
 * @brief Cancels the module's last sale.
 *
 * Sends CancelarUltimaVenda with `codigoDeAtivacao`, `chave` and
 * `dadosCancelamento`. On success the answer carries the signed cancellation
 * CF-e, laid out as EnviarDadosVenda's answer.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code.
 * @param chave the access key of the sale to cancel: "CFe" and its 44 digits.
 * @param dadosCancelamento the cancellation's XML (root element `CFeCanc`).
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 10 s.
 */
TAVIK_API const char* TAVIK_CALL CancelarUltimaVenda(int numeroSessao, const char* codigoDeAtivacao, const char* chave,
                                                     const char* dadosCancelamento);

/**
 * @brief Sets the module's own network interface.
 *
 * Sends ConfigurarInterfaceDeRede with `codigoDeAtivacao` and
 * `dadosConfiguracao`.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code ("00000000" before
 *        activation).
 * @param dadosConfiguracao the network settings' XML (root element `config`).
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 20 s.
 */
TAVIK_API const char* TAVIK_CALL ConfigurarInterfaceDeRede(int numeroSessao, const char* codigoDeAtivacao,
                                                           const char* dadosConfiguracao);

/**
 * @brief Blocks the module for operation, on the taxpayer's behalf.
 *
 * Sends BloquearSAT with `codigoDeAtivacao`. A blocked module refuses sales
 * and cancellations until DesbloquearSAT.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 300 s.
 */
TAVIK_API const char* TAVIK_CALL BloquearSAT(int numeroSessao, const char* codigoDeAtivacao);

/**
 * @brief Lifts the taxpayer's block of the module.
 *
 * Sends DesbloquearSAT with `codigoDeAtivacao`.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 1200 s.
 */
TAVIK_API const char* TAVIK_CALL DesbloquearSAT(int numeroSessao, const char* codigoDeAtivacao);

/**
 * @brief Runs a test sale through the module and the tax authority, without
 * recording a fiscal session.
 *
 * Sends TesteFimAFim with `codigoDeAtivacao` and `dadosVenda`.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code.
 * @param dadosVenda a test sale's XML, laid out as for EnviarDadosVenda.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 20 s.
 */
TAVIK_API const char* TAVIK_CALL TesteFimAFim(int numeroSessao, const char* codigoDeAtivacao, const char* dadosVenda);

/**
 * @brief Hands the module the ICP-Brasil certificate issued for the request
 * that AtivarSAT (subComando 2 or 3) produced.
 *
 * Sends ComunicarCertificadoICPBRASIL with `codigoDeAtivacao` and
 * `certificado`.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the module's activation code.
 * @param certificado the certificate's text.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 300 s.
 */
TAVIK_API const char* TAVIK_CALL ComunicarCertificadoICPBRASIL(int numeroSessao, const char* codigoDeAtivacao,
                                                               const char* certificado);

/**
 * @brief Changes the module's activation code.
 *
 * Sends TrocarCodigoDeAtivacao with the fields `codigoDeAtivacao`, `opcao`,
 * `novoCodigo` and `confNovoCodigo`, in that order. After success every call
 * must use the new code.
 *
 * @param numeroSessao the call's session number.
 * @param codigoDeAtivacao the current activation code (`opcao` 1) or the
 *        module's emergency code (`opcao` 2).
 * @param opcao 1: regular activation code; 2: emergency code. Sent as decimal
 *        text.
 * @param novoCodigo the new activation code.
 * @param confNovoCodigo the new code again, for confirmation.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 20 s.
 */
TAVIK_API const char* TAVIK_CALL TrocarCodigoDeAtivacao(int numeroSessao, const char* codigoDeAtivacao, int opcao,
                                                        const char* novoCodigo, const char* confNovoCodigo);

/** @} */

/**
 * @name MFE extensions
 * The functions that the MFE standard adds. Three send an MFE message, with
 * the texts as its fields in parameter order, and return the module's answer
 * (@ref separator) or one of the library's texts (@ref failures), stored in
 * the slot of `numeroSessao` (@ref results); they block as @ref blocking says,
 * every read waiting at most T. The MFE standard and the module's manual give
 * the meaning of the texts and of the answer. An answer is accepted when it
 * carries the request's session number or none at all.
 * @{
 */

/**
 * @brief Sets the MFE module's network interface.
 *
 * Sends the MFE message ConfigurarInterfaceDeRedeMFE with `texto1` and
 * `texto2`.
 *
 * @param numeroSessao the call's session number.
 * @param texto1 the message's first field.
 * @param texto2 the message's second field.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 20 s.
 */
TAVIK_API const char* TAVIK_CALL ConfigurarInterfaceDeRedeMFE(int numeroSessao, const char* texto1, const char* texto2);

/**
 * @brief Asks the MFE module for its operational status.
 *
 * Sends the MFE message ConsultarStatusOperacionalMFE with `texto1`.
 *
 * @param numeroSessao the call's session number.
 * @param texto1 the message's field.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 20 s.
 */
TAVIK_API const char* TAVIK_CALL ConsultarStatusOperacionalMFE(int numeroSessao, const char* texto1);

/**
 * @brief Records the status of the point-of-sale application for the
 * heartbeat to report; sends nothing.
 *
 * Nothing goes to the module and the call does not block. `texto3` replaces
 * the recorded status, which every later HeartBeatPDV of the heartbeat thread
 * carries (see HabilitarRedeBroadcast); `texto1` and `texto2` are only
 * checked, as every text argument is. After a failed call the recorded status
 * is unchanged. The status lasts until the process ends.
 *
 * @param numeroSessao the call's session number: the empty result is stored
 *        in its slot.
 * @param texto1 checked, then discarded.
 * @param texto2 checked, then discarded.
 * @param texto3 the status text to report.
 * @return the empty text (a pointer to a single NUL byte) on success, or
 *         `Argumento eh NULL` or `Argumento nao eh UTF-8 valido`.
 */
TAVIK_API const char* TAVIK_CALL EnviarStatusAC(int numeroSessao, const char* texto1, const char* texto2,
                                                const char* texto3);

/**
 * @brief Reports production data to the MFE module.
 *
 * Sends the MFE message InformarProducaoMFE with `texto1`, `texto2` and
 * `texto3`.
 *
 * @param numeroSessao the call's session number.
 * @param texto1 the message's first field.
 * @param texto2 the message's second field.
 * @param texto3 the message's third field.
 * @return the module's answer, or one of the library's texts.
 *
 * Waiting time: T = 40 s.
 */
TAVIK_API const char* TAVIK_CALL InformarProducaoMFE(int numeroSessao, const char* texto1, const char* texto2,
                                                     const char* texto3);

/** @} */

/**
 * @name Session numbers, version and log variables
 * @{
 */

/**
 * @brief Draws a fresh session number for a SAT or MFE call.
 *
 * The number is drawn without bias from a generator that the operating
 * system's random source seeds. It is neither one handed out earlier and not
 * yet used by a call (the 10000 most recent such numbers are remembered) nor
 * one that a kept result slot carries. Sends nothing; does not block beyond a
 * short lock.
 *
 * @return a number from 1000 to 999999 (1000 itself should the library run
 *         out of memory).
 */
TAVIK_API int TAVIK_CALL GeraNumeroSessao(void);

/**
 * @brief The library's version text.
 *
 * Sends nothing and does not block. Takes a result slot of its own
 * (@ref results): two calls give two pointers to equal texts.
 *
 * @return "TAVIK  DLL SAT Versão: " (two spaces after TAVIK) followed by the
 *         build identifier, the seven lower-case hexadecimal characters of the
 *         source revision: 30 characters, 31 bytes of UTF-8, for example
 *         `TAVIK  DLL SAT Versão: 1a2b3c4`. The release number is
 *         TAVIK_VERSION_STRING.
 */
TAVIK_API const char* TAVIK_CALL VersaoLib(void);

/**
 * @brief The two logging variables as the process sees them at this moment.
 *
 * Reads the environment variables LOG_FILE_MFE and LOG_LEVEL_MFE now; the log
 * itself was set up when the library was loaded, where the settings file's
 * `[logging]` keys take precedence over these variables. A variable that is
 * not set, or whose value is not valid Unicode, shows as empty. Sends nothing
 * and does not block. Takes a result slot of its own (@ref results).
 *
 * @return "LOG_FILE_MFE: '", the value of LOG_FILE_MFE, "'  LOG_LEVEL_MFE:
 *         '" (two spaces before the second name), the value of LOG_LEVEL_MFE
 *         and "'": for example
 *         `LOG_FILE_MFE: '/var/log/mfe.log'  LOG_LEVEL_MFE: 'debug'`, or
 *         `LOG_FILE_MFE: ''  LOG_LEVEL_MFE: ''` when neither is set.
 */
TAVIK_API const char* TAVIK_CALL mfe_log_variaveis(void);

/** @} */

/**
 * @name Connection, compression and network modes
 * @{
 */

/**
 * @brief Keeps the connection to the module open between calls (the default
 * unless the settings file says `continuous=false`).
 *
 * Logs "Enabling continuous connection" at info level. Sends nothing and does
 * not block.
 */
TAVIK_API void TAVIK_CALL HabilitarConexaoContinua(void);

/**
 * @brief Closes the connection to the module at the end of every call.
 *
 * Every later call then opens the module anew (over USB an enumeration, over
 * the network a connect and a TLS handshake, and the discovery unless an
 * address alone is set). A connection open now stays open until the end of
 * the next call. Logs "Disabling continuous connection" at info level. Sends
 * nothing and does not block.
 */
TAVIK_API void TAVIK_CALL DesabilitarConexaoContinua(void);

/**
 * @brief Compresses the SAT requests (zlib) from the next call on.
 *
 * Only SAT requests: MFE messages keep the compression that the settings set
 * at load. The module's compressed and plain answers are both understood in
 * every mode. Logs "Enabling compression" at info level. Sends nothing and
 * does not block.
 */
TAVIK_API void TAVIK_CALL HabilitarProtocoloComprimido(void);

/**
 * @brief Sends the SAT requests uncompressed from the next call on.
 *
 * Only SAT requests, as for HabilitarProtocoloComprimido. Logs "Disabling
 * compression" at info level. Sends nothing and does not block.
 */
TAVIK_API void TAVIK_CALL DesabilitarProtocoloComprimido(void);

/**
 * @brief Switches the library to modules on the network, for good, and
 * starts the heartbeat.
 *
 * From now on connections are opened over TCP with TLS (port 9014), to the
 * module that the device filter names or, without an address, to one found
 * by its UDP beacons (port 9015). Nothing switches back to USB while the
 * library stays loaded; a USB connection open now goes on being used until
 * it is closed or found closed.
 *
 * The heartbeat thread starts unless it already runs (a second call starts no
 * second thread). It tries to open a connection every 5 s until one opens,
 * then sends the HeartBeatPDV message at the interval each answer prescribes,
 * carrying the status that EnviarStatusAC recorded; its exchanges take their
 * turn on the connection like any call (@ref threads). It runs until the
 * library is unloaded.
 *
 * Sends nothing itself and does not block: the thread does the work.
 */
TAVIK_API void TAVIK_CALL HabilitarRedeBroadcast(void);

/** @} */

/**
 * @name Choosing and listing modules
 * The device filter decides which module a connection opens: over USB by bus
 * and port, over the network by address or serial number. Each FiltraMFE...
 * function replaces the whole filter (the options it does not name are
 * cleared), closes the open connection, then opens the module at once so that
 * the caller learns whether the filter finds one. The filter stays in force
 * whatever the result, until the next filter call.
 * @{
 */

/**
 * @brief Does nothing: kept for hosts that call it.
 *
 * Logs "Called 'abre_serial_mfe' but it does nothing." at warn level. Does not
 * block.
 *
 * @return 0.
 */
TAVIK_API int TAVIK_CALL AbreSerialMFE(void);

/**
 * @brief Chooses the network module with this serial number, and opens it.
 *
 * Replaces the device filter by the serial number alone, closes the open
 * connection (waiting for the exchange in progress), then opens a connection
 * as a call would (@ref blocking, steps 1 to 3). Over the network the module
 * is looked for among the beacons, so the opening includes the beacon
 * discovery. USB openings do not use a serial number: in USB mode the first
 * usable module opens.
 *
 * @param numeroSerie the serial number as the module's beacons carry it, at
 *        least six digits (000123).
 * @return 0 when a module opened; 1 when none did (logged at error level as
 *         "Failed to open connection"), and 1 at once, with the filter
 *         unchanged, when `numeroSerie` is NULL or not valid UTF-8.
 */
TAVIK_API int TAVIK_CALL FiltraMFENumSerie(const char* numeroSerie);

/**
 * @brief Chooses the USB module on this bus and port, and opens it.
 *
 * Replaces the device filter by the bus and port, closes the open connection
 * (waiting for the exchange in progress), then opens a connection as a call
 * would (@ref blocking, steps 1 to 3). Only the low 8 bits of each number
 * count (257 is bus 1). Network openings do not use bus and port: after
 * HabilitarRedeBroadcast or FiltraMFEIp the call opens a network module.
 *
 * @param hub the USB bus number.
 * @param porta the USB port number.
 * @return 0 when a module opened; 1 when none did (logged at error level as
 *         "Failed to open connection").
 */
TAVIK_API int TAVIK_CALL FiltraMFEUsb(int hub, int porta);

/**
 * @brief Chooses the network module at this address, switches to the
 * network, and opens it.
 *
 * Replaces the device filter by the address alone and closes the open
 * connection (waiting for the exchange in progress); then does what
 * HabilitarRedeBroadcast does (network for good, the heartbeat thread) and
 * opens a connection to the address as a call would (@ref blocking, steps 1
 * to 3: no discovery, a TCP connect and the liveness check; the TLS handshake
 * comes with the first exchange).
 *
 * @param ip the module's IPv4 address in dotted decimal ("10.0.0.5").
 * @return 0 when the connection opened; 1 when it did not, the address does
 *         not parse included (logged at error level as "Failed to open
 *         connection"), and 1 at once, with nothing changed, when `ip` is NULL
 *         or not valid UTF-8.
 */
TAVIK_API int TAVIK_CALL FiltraMFEIp(const char* ip);

/**
 * @brief Clears the device filter: any module will do.
 *
 * Closes the open connection, waiting for the exchange in progress, and opens
 * nothing. The connection method stays as it is: after HabilitarRedeBroadcast
 * or FiltraMFEIp the next call discovers a module on the network.
 */
TAVIK_API void TAVIK_CALL LimpaFiltrosMFE(void);

/**
 * @brief Describes the module of the current connection, as JSON.
 *
 * Opens the connection when none is open, as a call would (@ref blocking,
 * steps 1 to 3), reads the module's identity (over USB its serial-number
 * string, at most 100 ms) and releases the connection, which closes it unless
 * the connection is continuous. Sends no SAT or MFE message.
 *
 * @return a new allocation the caller frees (@ref json): one device record,
 *         for example `{"model":"Tcp(VortaMfe)","ip":"10.0.0.5:9014","serial":"000123"}`;
 *         or NULL when no module could be opened (logged at error level as
 *         "Failed to open connection").
 */
TAVIK_API const char* TAVIK_CALL GetDeviceInfoAsJson(void);

/**
 * @brief Lists the modules attached by USB, as JSON.
 *
 * Opens and claims every supported USB device for the listing and closes it
 * again; a module that cannot be opened or claimed at that moment (one that
 * another program holds, for example) is left out. Does not use or wait for
 * the library's connection; blocks for the USB enumeration and the
 * serial-number reads (at most 100 ms for each module).
 *
 * @return a new allocation the caller frees (@ref json): an array of device
 *         records with "model", "bus", "port" and, when it can be read,
 *         "serial"; `[]` when there is none; or NULL when the USB system
 *         cannot be used.
 */
TAVIK_API const char* TAVIK_CALL ListAvailableMfeUsbAsJson(void);

/**
 * @brief Lists the modules heard on the network, as JSON.
 *
 * Runs one beacon discovery, listening on UDP port 9015, and blocks for it
 * (its bound is in the Hardening section of README.md). Does not use or wait
 * for the library's connection, and works in USB mode too.
 *
 * @return a new allocation the caller frees (@ref json): an array of device
 *         records with "model", "ip" (the bare address) and "serial" (from the
 *         beacon), in the order the beacons arrived; `[]` when none was heard;
 *         or NULL when the port cannot be listened on (another discovery of
 *         this process in progress, the heartbeat's for example, or another
 *         program holding the port).
 */
TAVIK_API const char* TAVIK_CALL ListAvailableMfeTcpAsJson(void);

/** @} */

#ifdef __cplusplus
}
#endif

#endif
