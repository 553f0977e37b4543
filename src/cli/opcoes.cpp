#include "cli/opcoes.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace corvinel::cli {

namespace {

struct Codigo {
  const char* texto;
  Acao acao;
};
constexpr Codigo kCodigos[] = {{"mover", Acao::mover},
                               {"copiar", Acao::copiar},
                               {"renomear", Acao::renomear},
                               {"so_csv", Acao::so_csv},
                               {"guardar_local", Acao::guardar_local}};

const QString kDescricao = QStringLiteral(
    "Arquiva sem ninguém à janela os PDFs da pasta de origem de um ou mais clientes: lê os códigos QR "
    "fiscais, renomeia, move ou copia para a árvore NIF/ano/mês da pasta base e escreve o registo CSV, "
    "tal como o botão \"Processar Selecionados\" do Corvinel. Uma origem que seja uma pasta local que "
    "existe faz uma execução local; qualquer outra é o ID de uma pasta do Google Drive.\n\n"
    "Estados de saída: 0 todos os ficheiros tratados; 1 alguns falharam (\"Falhas\" no resumo); "
    "2 utilização errada, cliente inexistente, autorização falhada ou pasta já em tratamento.");

}  // namespace

std::optional<Acao> acao_de_codigo(const QString& codigo) {
  for (const auto& c : kCodigos)
    if (codigo == QLatin1String(c.texto)) return c.acao;
  return std::nullopt;
}

QString codigo_de_acao(Acao acao) {
  for (const auto& c : kCodigos)
    if (c.acao == acao) return QString::fromLatin1(c.texto);
  return {};
}

LeituraOpcoes ler_opcoes(const QStringList& argumentos) {
  QCommandLineParser p;
  p.setApplicationDescription(kDescricao);
  p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption ajuda({QStringLiteral("h"), QStringLiteral("ajuda"), QStringLiteral("help")},
                                 QStringLiteral("Mostra esta ajuda."));
  const QCommandLineOption cliente(
      QStringLiteral("cliente"), QStringLiteral("Arquiva o cliente NOME de clientes.json (pode repetir-se)."),
      QStringLiteral("NOME"));
  const QCommandLineOption todos(
      QStringLiteral("todos"),
      QStringLiteral("Arquiva todos os clientes de clientes.json que têm pasta base e "
                     "pasta de origem."));
  const QCommandLineOption origem(
      QStringLiteral("origem"),
      QStringLiteral("Pasta de origem: pasta local ou ID de pasta do Google Drive "
                     "(em vez de um cliente; com --base para mover e copiar)."),
      QStringLiteral("ID|PASTA"));
  const QCommandLineOption base(
      QStringLiteral("base"), QStringLiteral("Pasta base (classificada): pasta local ou ID do Google Drive."),
      QStringLiteral("ID|PASTA"));
  const QCommandLineOption acao(QStringLiteral("acao"),
                                QStringLiteral("Ação: mover (predefinida), copiar, renomear, so_csv ou "
                                               "guardar_local."),
                                QStringLiteral("ACAO"), QStringLiteral("mover"));
  const QCommandLineOption ficheiro(
      QStringLiteral("ficheiro"),
      QStringLiteral("Trata só este ficheiro da pasta de origem, pelo nome (ou pelo "
                     "caminho local ou ID no Drive); pode repetir-se. Sem esta "
                     "opção, todos os PDFs da pasta."),
      QStringLiteral("NOME"));
  const QCommandLineOption incluir_sem_qr(QStringLiteral("incluir-sem-qr"),
                                          QStringLiteral("so_csv: inclui no CSV os ficheiros sem QRcod (NIF "
                                                         "Adquirente = \"SEMQR\"). Predefinição: não."));
  const QCommandLineOption pasta_sem_qr(
      QStringLiteral("pasta-sem-qr"),
      QStringLiteral("Execução local: os documentos sem QRcod vão para PASTA "
                     "(opção \"pasta\" da janela). Predefinição: \"Documentos sem "
                     "QRcod\" dentro da pasta base."),
      QStringLiteral("PASTA"));
  const QCommandLineOption sem_qr_individual(
      QStringLiteral("sem-qr-individual"),
      QStringLiteral("Execução local: a opção \"individual\" da janela, "
                     "respondida com PASTA para cada documento sem QRcod."),
      QStringLiteral("PASTA"));
  const QCommandLineOption nome_adquirente(
      QStringLiteral("nome-adquirente"),
      QStringLiteral("Execução local: nome da nova pasta do adquirente NIF "
                     "(fica NIF_NOME); pode repetir-se. Sem nome, a pasta nova "
                     "tem só o NIF."),
      QStringLiteral("NIF=NOME"));
  const QCommandLineOption guardar_csv(QStringLiteral("guardar-csv"),
                                       QStringLiteral("Guarda também uma cópia do registo CSV em PASTA. "
                                                      "Predefinição: só em temp/ (e no Drive)."),
                                       QStringLiteral("PASTA"));
  const QCommandLineOption guardar_pdfs(
      QStringLiteral("guardar-pdfs"),
      QStringLiteral("guardar_local: pasta onde guardar os PDFs (obrigatória com "
                     "essa ação)."),
      QStringLiteral("PASTA"));
  const QCommandLineOption json(
      QStringLiteral("json"),
      QStringLiteral("Uma linha JSON por ficheiro e, no fim de cada execução, uma linha "
                     "{\"summary\": ...} com os contadores."));
  const QCommandLineOption nao_interativo(QStringLiteral("nao-interativo"),
                                          QStringLiteral("Nunca pergunta nada: se o Google Drive pedir nova "
                                                         "autorização, termina com estado 2."));
  const QCommandLineOption sem_cache(
      QStringLiteral("sem-cache"),
      QStringLiteral("Lê todos os PDFs de novo, sem usar as leituras guardadas."));
  p.addOptions({ajuda, cliente, todos, origem, base, acao, ficheiro, incluir_sem_qr, pasta_sem_qr,
                sem_qr_individual, nome_adquirente, guardar_csv, guardar_pdfs, json, nao_interativo,
                sem_cache});

  if (!p.parse(argumentos)) return ErroUso{p.errorText()};
  if (p.isSet(ajuda)) {
    QString texto = p.helpText();
    texto.replace(QStringLiteral("Usage:"), QStringLiteral("Utilização:"));
    texto.replace(QStringLiteral("Options:"), QStringLiteral("Opções:"));
    texto.replace(QStringLiteral("[options]"), QStringLiteral("[opções]"));
    return PedidoAjuda{texto};
  }
  if (!p.positionalArguments().isEmpty())
    return ErroUso{QStringLiteral("Argumento inesperado: %1").arg(p.positionalArguments().first())};

  OpcoesArquivar o;
  o.clientes = p.values(cliente);
  o.todos = p.isSet(todos);
  o.origem = p.value(origem).trimmed();
  o.base = p.value(base).trimmed();
  const int formas = (o.clientes.isEmpty() ? 0 : 1) + (o.todos ? 1 : 0) + (p.isSet(origem) ? 1 : 0);
  if (formas == 0)
    return ErroUso{QStringLiteral("Indique --cliente NOME, --todos ou --origem (com --base).")};
  if (formas > 1) return ErroUso{QStringLiteral("Use só uma de --cliente, --todos ou --origem.")};
  if (p.isSet(base) && !p.isSet(origem))
    return ErroUso{QStringLiteral("--base só se usa com --origem (um cliente já tem a sua pasta base).")};
  if (p.isSet(origem) && o.origem.isEmpty()) return ErroUso{QStringLiteral("Indique a pasta de origem.")};

  const auto a = acao_de_codigo(p.value(acao));
  if (!a)
    return ErroUso{QStringLiteral("Ação desconhecida: %1 (mover, copiar, renomear, so_csv ou guardar_local).")
                       .arg(p.value(acao))};
  o.acao = *a;
  o.ficheiros = p.values(ficheiro);
  if (o.todos && !o.ficheiros.isEmpty()) return ErroUso{QStringLiteral("--ficheiro não se usa com --todos.")};

  o.incluir_sem_qr = p.isSet(incluir_sem_qr);
  if (p.isSet(pasta_sem_qr) && p.isSet(sem_qr_individual))
    return ErroUso{QStringLiteral("Use só uma de --pasta-sem-qr ou --sem-qr-individual.")};
  if (p.isSet(pasta_sem_qr)) o.pasta_sem_qr = p.value(pasta_sem_qr);
  if (p.isSet(sem_qr_individual)) o.sem_qr_individual = p.value(sem_qr_individual);
  static const QRegularExpression forma_nome(QStringLiteral("^\\s*([^=\\s]+)\\s*=(.*)$"));
  for (const QString& v : p.values(nome_adquirente)) {
    const auto m = forma_nome.match(v);
    if (!m.hasMatch())
      return ErroUso{QStringLiteral("--nome-adquirente espera NIF=NOME, não \"%1\".").arg(v)};
    o.nomes_adquirente.insert(m.captured(1), m.captured(2));
  }
  if (p.isSet(guardar_csv)) o.guardar_csv = p.value(guardar_csv);
  if (p.isSet(guardar_pdfs)) o.guardar_pdfs = p.value(guardar_pdfs);
  if (o.acao == Acao::guardar_local && !o.guardar_pdfs)
    return ErroUso{QStringLiteral("A ação guardar_local precisa de --guardar-pdfs PASTA.")};
  o.json = p.isSet(json);
  o.nao_interativo = p.isSet(nao_interativo);
  o.sem_cache = p.isSet(sem_cache);
  return o;
}

}  // namespace corvinel::cli
