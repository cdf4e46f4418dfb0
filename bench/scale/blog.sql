-- A blog of :articles published articles for bench/scale, in an empty database with the
-- migrations applied: 50 tags, each article with 3 of them, bodies of about 14 KB of Russian
-- words in paragraphs, one article an hour back from now. Words are drawn with a skewed
-- distribution (the first words of the vocabulary most often), so that a query of "the most
-- frequent words" is the first ones of the list.
--
--   psql -v articles=10000 -f bench/scale/blog.sql

CREATE TEMP TABLE vocabulary (n int PRIMARY KEY, word text NOT NULL);
INSERT INTO vocabulary (n, word)
SELECT n, word FROM unnest(string_to_array(
  'сервер база данных запрос ответ страница статья кэш поток память ядро сеть файл строка '
  'текст шаблон функция класс объект значение ошибка тест сборка пакет модуль библиотека '
  'программа система процесс задача время работа пример код язык компилятор указатель '
  'ссылка массив список словарь ключ индекс таблица столбец транзакция блокировка очередь '
  'сообщение письмо пользователь администратор пароль доступ право роль группа событие '
  'журнал метрика нагрузка скорость задержка пропускная способность буфер сокет соединение '
  'протокол заголовок тело форма поле кнопка ссылка адрес домен хост порт маршрут обработчик '
  'промежуточный слой контекст сопрограмма планировщик таймер сигнал остановка запуск '
  'настройка параметр переменная окружение конфигурация развёртывание контейнер образ '
  'машина процессор кэширование сжатие кодировка символ байт слово предложение абзац '
  'раздел глава книга автор читатель блог заметка публикация черновик редактор поиск '
  'результат оценка ранжирование вектор документ словоформа основа стемминг морфология '
  'алгоритм структура дерево граф вершина ребро путь обход сортировка слияние разбиение '
  'хеш подпись шифрование ключ сертификат проверка валидация сериализация разбор вывод',
  ' ')) WITH ORDINALITY AS t(word, n);

INSERT INTO tag (tag, url)
SELECT 'Тема ' || n, 'tema-' || n FROM generate_series(1, 50) AS n;

-- The words of one body, drawn per article and per word (the references to `a` and `g` keep
-- the planner from drawing them once for all).
INSERT INTO article (url, publish_time, title, image, text, preview_text, meta_keywords,
                     meta_desc, is_active)
SELECT 'statya-' || a,
       now() - a * interval '1 hour',
       'Статья ' || a || ': ' || w.words[1 + a % w.size] || ' и ' || w.words[1 + (a * 7) % w.size],
       '/images/statya-' || a % 10 || '.png',
       (SELECT '<p>' || string_agg(w.words[1 + floor(power(random(), 2) * w.size)::int + g * 0] ||
                                   CASE WHEN g % 60 = 0 THEN '.</p><p>' ELSE ' ' END, '' ORDER BY g)
                     || '</p>'
          FROM generate_series(1, 930 + a * 0) AS g),
       'Превью статьи ' || a || ' о том, как устроен сервер и что он делает с запросами.',
       'сервер, база данных',
       'Статья номер ' || a,
       true
FROM generate_series(1, :articles) AS a
CROSS JOIN (SELECT array_agg(word ORDER BY n) AS words, count(*)::int AS size FROM vocabulary) AS w;

INSERT INTO article_tag (article_id, tag_id)
SELECT a.id, t.id
FROM article a
JOIN tag t ON t.url IN ('tema-' || (1 + a.id % 50), 'tema-' || (1 + (a.id * 7 + 3) % 50),
                        'tema-' || (1 + (a.id * 13 + 7) % 50))
ON CONFLICT DO NOTHING;

ANALYZE;
