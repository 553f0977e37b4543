// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/opcoes.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <chrono>
#include <cmath>
#include <utility>

#include "common/linha_comando.h"

namespace corvinel::cli {

namespace {

// Wrapped by hand to 80 columns: the manual page is made from it.
const char* const kAjuda = R"(Utilização: corvinel-arquivar (--cliente NOME... | --todos | --origem PASTA)
                         [--acao ACAO] [OPÇÕES]
            corvinel-arquivar (--desfazer DIARIO | --desfazer-ultima) [OPÇÕES]
            corvinel-arquivar --vigiar (--cliente NOME... | --todos |
                         --origem PASTA) [--acao ACAO] [--intervalo S]
                         [--estabilidade S] [OPÇÕES]

Arquiva sem ninguém à janela os PDFs da pasta de origem de um ou mais
clientes, tal como o botão "Processar Selecionados" do Corvinel: lê os códigos
QR fiscais, renomeia, move ou copia cada PDF para a árvore NIF/ano/mês da
pasta base e escreve o registo CSV em temp/.

Trabalha na pasta atual, ou na dada por --pasta: lê dela clientes.json,
credentials_V5.json e token_V5.json, e escreve nela temp/ e, no Google Drive,
web_config.txt e a autorização renovada (corra-o na pasta do Corvinel).
Instalado pelo pacote, o lançador corvinel-arquivar usa ~/Corvinel (ou
$CORVINEL_PASTA). As pastas e ficheiros das outras opções contam sempre a
partir da pasta atual.

Que trabalho:
  --cliente NOME        o cliente NOME de clientes.json (pode repetir-se)
  --todos               todos os clientes com pasta base e pasta de origem
  --origem PASTA|ID     uma pasta de origem em vez de um cliente: uma pasta
                        local, ou o ID de uma pasta do Google Drive
  --base PASTA|ID       a pasta base (classificada) de --origem; precisa dela
                        com mover e copiar
  --acao ACAO           mover (predefinida), copiar, renomear, so_csv ou
                        guardar_local
  --ficheiro NOME       só este ficheiro da pasta de origem, pelo nome, pelo
                        caminho local ou pelo ID no Drive (pode repetir-se)

Respostas às perguntas da janela:
  --incluir-sem-qr      so_csv: os ficheiros sem QRcod também entram no CSV
                        (NIF Adquirente = "SEMQR"); predefinição: não
  --pasta-sem-qr PASTA  execução local: os documentos sem QRcod vão para
                        PASTA; predefinição: "Documentos sem QRcod" na base
  --sem-qr-individual PASTA
                        execução local: cada documento sem QRcod vai para
                        PASTA (a opção "individual" da janela)
  --nome-adquirente NIF=NOME
                        execução local: a pasta nova do adquirente NIF chama-se
                        NIF_NOME (pode repetir-se); sem ela, só o NIF
  --guardar-csv PASTA   guarda também uma cópia do registo CSV em PASTA
  --guardar-pdfs PASTA  guardar_local: onde guardar os PDFs (obrigatória)

Desfazer:
  --desfazer DIARIO     desfaz a execução descrita no diário DIARIO (um
                        ficheiro de temp/execucoes/): cada ficheiro volta à
                        pasta e ao nome de antes, as cópias e as pastas novas
                        vão para o lixo, o que foi substituído volta do lixo;
                        um passo cujo ficheiro mudou desde então fica como está;
                        o diário de um desfazer refaz a execução que desfez
  --desfazer-ultima     desfaz a execução mais recente desta pasta de trabalho
                        que ainda não foi desfeita; outra vez, a anterior

Vigiar:
  --vigiar              fica a vigiar as pastas de origem e arquiva cada PDF
                        novo assim que está completo, até SIGTERM ou Ctrl-C;
                        os que já lá estão primeiro; só renomear, mover ou
                        copiar; responde como --nao-interativo; cada lote é
                        uma execução com o seu diário (--desfazer-ultima
                        desfaz o último lote) e junta as linhas ao registo
                        do mesmo mês
  --intervalo S         segundos entre as revisões de cada pasta local e as
                        leituras das mudanças no Google Drive (predefinição:
                        30; aceita décimas e milésimas)
  --estabilidade S      segundos em que o tamanho e a data de um ficheiro
                        local não mudam antes de ser arquivado
                        (predefinição: 5)

Saída:
  --json                uma linha JSON por ficheiro e, no fim de cada
                        execução, uma linha {"summary": ...} com os
                        contadores; os outros textos vão para a saída de erros
  --nao-interativo      nunca pergunta nada: se o Google Drive pedir nova
                        autorização, termina com estado 2
  --pasta PASTA         a pasta de trabalho (predefinição: a pasta atual)
  -h, --ajuda, --help   mostra esta ajuda e termina
  --version             mostra a versão e termina

Num terminal, uma linha de progresso na saída de erros mostra o ficheiro em
curso, o tempo decorrido e o que falta. Ctrl-C termina o ficheiro em curso e
para; um segundo Ctrl-C deixa-o intacto, se ainda não começou.

Exemplos:
  corvinel-arquivar --cliente "Padaria Lusitana, Lda"
  corvinel-arquivar --todos --acao copiar --nao-interativo
  corvinel-arquivar --origem ~/Scanner/entrada --base ~/Arquivo \
      --nome-adquirente 245678905=Oficina --guardar-csv ~/Registos
  corvinel-arquivar --cliente Oficina --acao so_csv --incluir-sem-qr --json
  corvinel-arquivar --vigiar --todos

Estados de saída:
  0  todos os ficheiros foram tratados
  1  algum ficheiro falhou ("Falhas" no resumo), a pasta não pôde ser listada,
     o Google Drive não respondeu, o registo não pôde ser guardado, a execução
     foi interrompida, ou a saída não pôde ser escrita
  2  utilização errada, cliente ou pasta inexistente, clientes.json inválido,
     autorização falhada, ou pasta já em tratamento: nada foi tocado
Ao desfazer: 0 todos os passos foram desfeitos; 1 algum passo ficou por
desfazer (cada um com o motivo); 2 não há nada a desfazer, o diário não pôde
ser lido, a autorização falhou, ou a execução ainda está a decorrer ou já foi
desfeita.
)";

// Qt's parser explains a mistake in English; the same mistakes in the program's words.
QString erro_do_analisador(const QCommandLineParser& p) {
  // Unknown names come from Qt without their dashes, so these are put back by length: "x" is shown
  // as "-x" and "xpto" as "--xpto".
  if (!p.unknownOptionNames().isEmpty()) {
    const QString nome = p.unknownOptionNames().first();
    return QStringLiteral("opção desconhecida: %1%2")
        .arg(nome.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), nome);
  }
  // Qt tells these two mistakes apart only in its message, so the text is matched. A message
  // worded differently, such as a translated one, falls through to the general error below. The
  // quoted part is the option as it was typed, dashes included, which is why none are added.
  static const QRegularExpression valor(QStringLiteral("^(Missing|Unexpected) value after '(.*)'\\.$"));
  if (const auto m = valor.match(p.errorText()); m.hasMatch()) {
    if (m.captured(1) == QLatin1String("Missing"))
      return QStringLiteral("falta o valor de %1").arg(m.captured(2));
    return QStringLiteral("%1 não leva valor").arg(m.captured(2));
  }
  return QStringLiteral("opções inválidas");
}

// Seconds with up to three decimals ("30", "0.05"), as milliseconds; absent when it is not such a
// positive number.
std::optional<std::chrono::milliseconds> segundos(const QString& texto) {
  // The form allows no sign and no exponent, and at most seven digits before the decimals. The
  // largest value, 9999999.999, is under ten thousand million milliseconds and fits easily in 64
  // bits.
  static const QRegularExpression forma(QStringLiteral("^\\d{1,7}([.,]\\d{1,3})?$"));
  if (!forma.match(texto.trimmed()).hasMatch()) return std::nullopt;
  const double s = QString(texto.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
  // Rounded and not cut: 1.005 × 1000 comes out in floating point just below 1005, and cutting it
  // would lose a millisecond.
  const auto ms = std::chrono::milliseconds(std::llround(s * 1000));
  // "0" and "0.000" have the right form, so zero is refused here.
  if (ms.count() <= 0) return std::nullopt;
  return ms;
}

// Sets the flag that keeps an option out of the help Qt generates; it is still parsed like the
// others.
QCommandLineOption escondida(const QString& nome) {
  QCommandLineOption o(nome);
  o.setFlags(QCommandLineOption::HiddenFromHelp);
  return o;
}

// Every option of the command line, declared once (the help shown is kAjuda, not Qt's).
struct Declaradas {
  const QCommandLineOption ajuda{{QStringLiteral("h"), QStringLiteral("ajuda"), QStringLiteral("help")},
                                 QStringLiteral("Mostra esta ajuda.")};
  const QCommandLineOption versao{{QStringLiteral("version"), QStringLiteral("versao")},
                                  QStringLiteral("Mostra a versão.")};
  // For the shell's completion: the names of clientes.json, one a line.
  const QCommandLineOption listar_clientes = escondida(QStringLiteral("listar-clientes"));
  // The last text is the name of the value, and giving one is what makes the option take a value;
  // options declared without it are plain switches. Repeated uses are gathered by p.values in
  // ler_trabalho.
  const QCommandLineOption cliente{
      QStringLiteral("cliente"), QStringLiteral("Arquiva o cliente NOME de clientes.json (pode repetir-se)."),
      QStringLiteral("NOME")};
  const QCommandLineOption todos{
      QStringLiteral("todos"),
      QStringLiteral("Arquiva todos os clientes de clientes.json que têm pasta base e "
                     "pasta de origem.")};
  const QCommandLineOption origem{
      QStringLiteral("origem"),
      QStringLiteral("Pasta de origem: pasta local ou ID de pasta do Google Drive "
                     "(em vez de um cliente; com --base para mover e copiar)."),
      QStringLiteral("ID|PASTA")};
  const QCommandLineOption base{
      QStringLiteral("base"), QStringLiteral("Pasta base (classificada): pasta local ou ID do Google Drive."),
      QStringLiteral("ID|PASTA")};
  // "mover" is the parser's default value: p.value returns it when --acao is absent, while p.isSet
  // stays false. ler_trabalho relies on the first, and ler_desfazer on the second, to refuse
  // --acao only when it was really typed.
  const QCommandLineOption acao{QStringLiteral("acao"),
                                QStringLiteral("Ação: mover (predefinida), copiar, renomear, so_csv ou "
                                               "guardar_local."),
                                QStringLiteral("ACAO"), QStringLiteral("mover")};
  const QCommandLineOption ficheiro{
      QStringLiteral("ficheiro"),
      QStringLiteral("Trata só este ficheiro da pasta de origem, pelo nome (ou pelo "
                     "caminho local ou ID no Drive); pode repetir-se. Sem esta "
                     "opção, todos os PDFs da pasta."),
      QStringLiteral("NOME")};
  const QCommandLineOption incluir_sem_qr{QStringLiteral("incluir-sem-qr"),
                                          QStringLiteral("so_csv: inclui no CSV os ficheiros sem QRcod (NIF "
                                                         "Adquirente = \"SEMQR\"). Predefinição: não.")};
  // Excludes --sem-qr-individual; ler_respostas refuses the two together.
  const QCommandLineOption pasta_sem_qr{
      QStringLiteral("pasta-sem-qr"),
      QStringLiteral("Execução local: os documentos sem QRcod vão para PASTA "
                     "(opção \"pasta\" da janela). Predefinição: \"Documentos sem "
                     "QRcod\" dentro da pasta base."),
      QStringLiteral("PASTA")};
  const QCommandLineOption sem_qr_individual{
      QStringLiteral("sem-qr-individual"),
      QStringLiteral("Execução local: a opção \"individual\" da janela, "
                     "respondida com PASTA para cada documento sem QRcod."),
      QStringLiteral("PASTA")};
  // The parser takes NIF=NOME as one text; ler_respostas splits it.
  const QCommandLineOption nome_adquirente{
      QStringLiteral("nome-adquirente"),
      QStringLiteral("Execução local: nome da nova pasta do adquirente NIF "
                     "(fica NIF_NOME); pode repetir-se. Sem nome, a pasta nova "
                     "tem só o NIF."),
      QStringLiteral("NIF=NOME")};
  const QCommandLineOption guardar_csv{QStringLiteral("guardar-csv"),
                                       QStringLiteral("Guarda também uma cópia do registo CSV em PASTA. "
                                                      "Predefinição: só em temp/ (e no Drive)."),
                                       QStringLiteral("PASTA")};
  // Optional to the parser, as only guardar_local needs it; ler_respostas makes that check.
  const QCommandLineOption guardar_pdfs{
      QStringLiteral("guardar-pdfs"),
      QStringLiteral("guardar_local: pasta onde guardar os PDFs (obrigatória com "
                     "essa ação)."),
      QStringLiteral("PASTA")};
  const QCommandLineOption json{
      QStringLiteral("json"),
      QStringLiteral("Uma linha JSON por ficheiro e, no fim de cada execução, uma linha "
                     "{\"summary\": ...} com os contadores.")};
  const QCommandLineOption nao_interativo{QStringLiteral("nao-interativo"),
                                          QStringLiteral("Nunca pergunta nada: se o Google Drive pedir nova "
                                                         "autorização, termina com estado 2.")};
  // Goes with archiving, undoing and the listing of clients alike, so each of the three requests
  // carries it.
  const QCommandLineOption pasta{
      QStringLiteral("pasta"),
      QStringLiteral("Pasta de trabalho, com clientes.json, credentials_V5.json, token_V5.json e temp/. "
                     "Predefinição: a pasta atual."),
      QStringLiteral("PASTA")};
  const QCommandLineOption sem_cache{
      QStringLiteral("sem-cache"),
      QStringLiteral("Lê todos os PDFs de novo, sem usar as leituras guardadas.")};
  const QCommandLineOption desfazer{
      QStringLiteral("desfazer"),
      QStringLiteral("Desfaz a execução descrita no diário DIARIO (temp/execucoes/)."),
      QStringLiteral("DIARIO")};
  const QCommandLineOption desfazer_ultima{
      QStringLiteral("desfazer-ultima"),
      QStringLiteral("Desfaz a execução mais recente desta pasta de trabalho que ainda não foi desfeita.")};
  const QCommandLineOption vigiar{
      QStringLiteral("vigiar"),
      QStringLiteral("Vigia as pastas de origem e arquiva cada PDF novo assim que está completo, até "
                     "SIGTERM ou Ctrl-C.")};
  // No default value is declared for the delays. When the option is absent ler_vigia leaves the
  // field of OpcoesArquivar as it was, so changing the number in this text changes no delay.
  const QCommandLineOption intervalo{
      QStringLiteral("intervalo"),
      QStringLiteral("--vigiar: segundos entre as revisões das pastas (predefinição: 30)."),
      QStringLiteral("S")};
  const QCommandLineOption estabilidade{
      QStringLiteral("estabilidade"),
      QStringLiteral("--vigiar: segundos sem mudanças antes de um ficheiro local ser arquivado "
                     "(predefinição: 5)."),
      QStringLiteral("S")};

  // The parser knows only the options in this list. One declared above but left out here would be
  // rejected as unknown when typed. A new option that makes no sense in an undo must also go into
  // the list in ler_desfazer.
  QList<QCommandLineOption> todas() const {
    return {ajuda,
            versao,
            listar_clientes,
            cliente,
            todos,
            origem,
            base,
            acao,
            ficheiro,
            incluir_sem_qr,
            pasta_sem_qr,
            sem_qr_individual,
            nome_adquirente,
            guardar_csv,
            guardar_pdfs,
            json,
            nao_interativo,
            pasta,
            sem_cache,
            desfazer,
            desfazer_ultima,
            vigiar,
            intervalo,
            estabilidade};
  }
};

// --vigiar and its delays; the usage error when they do not fit the rest.
std::optional<ErroUso> ler_vigia(const QCommandLineParser& p, const Declaradas& d, OpcoesArquivar& o) {
  // `o.acao` must already be set, because the check of the action below reads it; ler_trabalho
  // calls this right after storing it.
  o.vigiar = p.isSet(d.vigiar);
  // Each option is paired with the field it fills, so both delays go through the same checks and
  // messages.
  for (const auto& [opcao, valor] :
       {std::pair{&d.intervalo, &o.intervalo}, std::pair{&d.estabilidade, &o.estabilidade}}) {
    if (!p.isSet(*opcao)) continue;
    // The name as declared, without dashes, which the messages add.
    const QString nome = opcao->names().constFirst();
    // A delay without --vigiar is refused and not ignored, so that nobody believes a watch is
    // running.
    if (!o.vigiar) return ErroUso{QStringLiteral("--%1 só se usa com --vigiar").arg(nome)};
    const auto ms = segundos(p.value(*opcao));
    // "0", "-5" and "abc" all end here, and the message shows the text as it was typed.
    if (!ms)
      return ErroUso{QStringLiteral("--%1 espera um número de segundos maior que zero, não \"%2\"")
                         .arg(nome, p.value(*opcao))};
    *valor = *ms;
  }
  // Placed after the loop so that a stray delay is still caught when there is no --vigiar; the
  // rules below concern only a watch.
  if (!o.vigiar) return std::nullopt;
  if (o.acao == Acao::so_csv || o.acao == Acao::guardar_local)
    return ErroUso{QStringLiteral("--vigiar arquiva com renomear, mover ou copiar, não com %1")
                       .arg(codigo_acao(o.acao))};
  if (p.isSet(d.ficheiro))
    return ErroUso{QStringLiteral("--ficheiro não se usa com --vigiar (arquiva o que chegar)")};
  o.nao_interativo = true;  // nobody is there to answer
  return std::nullopt;
}

// --desfazer DIARIO or --desfazer-ultima: only the working folder and the output's form go with them.
LeituraOpcoes ler_desfazer(const QCommandLineParser& p, const Declaradas& d) {
  // Checked first, since the two name different journals: one given, the other found.
  if (p.isSet(d.desfazer) && p.isSet(d.desfazer_ultima))
    return ErroUso{QStringLiteral("use só uma de --desfazer ou --desfazer-ultima")};
  for (const QCommandLineOption* o :
       {&d.cliente, &d.todos, &d.origem, &d.base, &d.acao, &d.ficheiro, &d.incluir_sem_qr, &d.pasta_sem_qr,
        &d.sem_qr_individual, &d.nome_adquirente, &d.guardar_csv, &d.guardar_pdfs, &d.sem_cache, &d.vigiar,
        &d.intervalo, &d.estabilidade})
    if (p.isSet(*o))
      return ErroUso{QStringLiteral("--%1 não se usa ao desfazer").arg(o->names().constFirst())};
  // "--desfazer=" counts as set with an empty value. Passing it on would name a journal with an
  // empty path, so it is a usage error.
  if (p.isSet(d.desfazer) && p.value(d.desfazer).isEmpty())
    return ErroUso{QStringLiteral("--desfazer está vazia: indique o diário")};
  PedidoDesfazer r;
  // `diario` stays absent for --desfazer-ultima, and its absence is what makes the undo look for
  // the latest run.
  if (p.isSet(d.desfazer)) r.diario = p.value(d.desfazer);
  if (p.isSet(d.pasta)) r.pasta = p.value(d.pasta);
  r.json = p.isSet(d.json);
  r.nao_interativo = p.isSet(d.nao_interativo);
  return r;
}

// Which work and the action: one of the clients, all of them or an origin folder; the files of it.
std::optional<ErroUso> ler_trabalho(const QCommandLineParser& p, const Declaradas& d, OpcoesArquivar& o) {
  o.clientes = p.values(d.cliente);
  o.todos = p.isSet(d.todos);
  // Only trimmed here: whether the text is a local folder or a Drive ID is not decided while
  // reading the options.
  o.origem = p.value(d.origem).trimmed();
  o.base = p.value(d.base).trimmed();
  const int formas = (o.clientes.isEmpty() ? 0 : 1) + (o.todos ? 1 : 0) + (p.isSet(d.origem) ? 1 : 0);
  if (formas == 0)
    return ErroUso{QStringLiteral("indique --cliente NOME, --todos ou --origem PASTA (com --base PASTA)")};
  if (formas > 1) return ErroUso{QStringLiteral("use só uma de --cliente, --todos ou --origem")};
  if (p.isSet(d.base) && !p.isSet(d.origem))
    return ErroUso{QStringLiteral("--base só se usa com --origem (um cliente já tem a sua pasta base)")};
  if (p.isSet(d.origem) && o.origem.isEmpty())
    return ErroUso{QStringLiteral("--origem está vazia: indique a pasta de origem")};

  // Never empty for lack of the option, since the declaration supplies "mover"; an unknown word
  // gives no action.
  const auto a = acao_de_codigo(p.value(d.acao));
  if (!a)
    return ErroUso{QStringLiteral("ação desconhecida: %1 (mover, copiar, renomear, so_csv ou guardar_local)")
                       .arg(p.value(d.acao))};
  o.acao = *a;
  // Must follow the line that stores the action and come before ler_respostas, which builds on the
  // `nao_interativo` set by a watch.
  if (const auto erro = ler_vigia(p, d, o)) return *erro;
  // `o.base` is already trimmed, so a blank --base counts as missing. The other actions, renomear,
  // so_csv and guardar_local, pass without one.
  if (p.isSet(d.origem) && o.base.isEmpty() && (o.acao == Acao::mover || o.acao == Acao::copiar))
    return ErroUso{QStringLiteral("%1 precisa de --base PASTA").arg(codigo_acao(o.acao))};
  o.ficheiros = p.values(d.ficheiro);
  if (o.todos && !o.ficheiros.isEmpty()) return ErroUso{QStringLiteral("--ficheiro não se usa com --todos")};
  return std::nullopt;
}

// The answers to the window's questions, and how the command works and speaks.
std::optional<ErroUso> ler_respostas(const QCommandLineParser& p, const Declaradas& d, OpcoesArquivar& o) {
  o.incluir_sem_qr = p.isSet(d.incluir_sem_qr);
  // FaceCli reports each of the two modes by whether its folder is present, so with both set it
  // would claim both at once.
  if (p.isSet(d.pasta_sem_qr) && p.isSet(d.sem_qr_individual))
    return ErroUso{QStringLiteral("use só uma de --pasta-sem-qr ou --sem-qr-individual")};
  // Stored only when given: an absent folder means that the option was not chosen, which differs
  // from an empty one.
  if (p.isSet(d.pasta_sem_qr)) o.pasta_sem_qr = p.value(d.pasta_sem_qr);
  if (p.isSet(d.sem_qr_individual)) o.sem_qr_individual = p.value(d.sem_qr_individual);
  // Splits at the first "=", as the NIF part may hold neither "=" nor spaces. " 245678905 = A=B"
  // gives "245678905" and " A=B": spaces around the NIF are dropped, while those of the name stay,
  // since nome_pasta_adquirente normalises it later.
  static const QRegularExpression forma_nome(QStringLiteral("^\\s*([^=\\s]+)\\s*=(.*)$"));
  for (const QString& v : p.values(d.nome_adquirente)) {
    const auto m = forma_nome.match(v);
    // A text without "=", or with nothing before it, does not match, and the whole option is
    // refused with the text shown.
    if (!m.hasMatch()) return ErroUso{QStringLiteral("--nome-adquirente espera NIF=NOME, não \"%1\"").arg(v)};
    o.nomes_adquirente.insert(m.captured(1), m.captured(2));
  }
  if (p.isSet(d.guardar_csv)) o.guardar_csv = p.value(d.guardar_csv);
  if (p.isSet(d.guardar_pdfs)) o.guardar_pdfs = p.value(d.guardar_pdfs);
  // Needs both the action from ler_trabalho and the folder read just above, so it cannot move
  // earlier.
  if (o.acao == Acao::guardar_local && !o.guardar_pdfs)
    return ErroUso{QStringLiteral("guardar_local precisa de --guardar-pdfs PASTA")};
  if (p.isSet(d.pasta)) o.pasta = p.value(d.pasta);
  o.json = p.isSet(d.json);
  // Joined with the earlier value because ler_vigia may have set it already; a plain assignment
  // would turn it off for a watch started without --nao-interativo.
  o.nao_interativo = o.nao_interativo || p.isSet(d.nao_interativo);
  o.sem_cache = p.isSet(d.sem_cache);
  return std::nullopt;
}

// The work is read before the answers because ler_respostas uses the action and the
// `nao_interativo` left by ler_trabalho. The first mistake ends the reading, so a half-filled
// OpcoesArquivar is never returned.
LeituraOpcoes ler_arquivar(const QCommandLineParser& p, const Declaradas& d) {
  OpcoesArquivar o;
  if (auto erro = ler_trabalho(p, d, o)) return *erro;
  if (auto erro = ler_respostas(p, d, o)) return *erro;
  return o;
}

}  // namespace

// Turns the arguments into exactly one kind of request, or a usage error, and does nothing else;
// main acts on whichever kind it holds. The order of the tests decides which request wins when
// several options are given together.
LeituraOpcoes ler_opcoes(const QStringList& argumentos) {
  const Declaradas d;
  QCommandLineParser p;
  p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  p.addOptions(d.todas());

  // parse only reports a mistake, whereas Qt's process would print its own message and end the
  // program, leaving no room for the wording and exit status used here.
  if (!p.parse(argumentos)) return ErroUso{erro_do_analisador(p)};
  if (p.isSet(d.ajuda)) return PedidoAjuda{QString::fromUtf8(kAjuda)};
  // The version travels as a PedidoAjuda too, since both are just a text to print before a
  // successful end.
  if (p.isSet(d.versao))
    return PedidoAjuda{linha_versao(QStringLiteral("corvinel-arquivar")) + QLatin1Char('\n')};
  // Answered before the check of loose arguments, so other words on the line do not stop the
  // listing.
  if (p.isSet(d.listar_clientes))
    return PedidoListaClientes{p.isSet(d.pasta) ? std::optional(p.value(d.pasta)) : std::nullopt};
  // Mostly catches names with spaces and no quotes: "--cliente Padaria Lusitana" takes "Padaria"
  // as the client and leaves "Lusitana" loose, which is refused here instead of archiving for the
  // wrong name.
  if (!p.positionalArguments().isEmpty())
    return ErroUso{QStringLiteral("argumento inesperado: %1 (os nomes vão depois de --cliente ou --ficheiro)")
                       .arg(p.positionalArguments().first())};
  // Either undo option leads to ler_desfazer, which also refuses the two together; whatever is
  // left is an archiving request.
  if (p.isSet(d.desfazer) || p.isSet(d.desfazer_ultima)) return ler_desfazer(p, d);
  return ler_arquivar(p, d);
}

}  // namespace corvinel::cli
